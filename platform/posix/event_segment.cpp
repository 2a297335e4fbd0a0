#include "platform/posix/event_segment.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/posix/runtime_folder.h"
#include "platform/server_events.h"

namespace kolamo {
namespace {

// Opens (with `create`, creates) the user's segment: a file in the private runtime folder where
// there is one, otherwise a POSIX shared-memory object named after the user. `path` names it for
// messages. -1 on failure, with `failure` saying why, also when the test scope variable holds a
// value that cannot be part of a name.
int openSegmentFile(bool create, std::string& path, std::string& failure) {
  const char* scopeValue = std::getenv(kTestEventScopeVariable);
  const std::optional<std::string> scope = testEventScope(scopeValue ? scopeValue : "");
  if (!scope) {
    failure = std::string(kTestEventScopeVariable) + " holds a value that cannot be part of a name";
    return -1;
  }
  const std::string suffix = scope->empty() ? "" : "-" + *scope;
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  const int folder = openPrivateRuntimeFolder();
  int fd = -1;
  if (folder >= 0) {
    path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/kolamo-events" + suffix;
    fd = ::openat(folder, ("kolamo-events" + suffix).c_str(), flags, 0600);
    ::close(folder);
  } else {
    const std::string name = "/kolamo-events-" + std::to_string(::geteuid()) + suffix;
    path = "/dev/shm" + name;  // where glibc keeps the object
    fd = ::shm_open(name.c_str(), flags, 0600);
  }
  if (fd < 0) {
    const int error = errno;
    failure = error == ELOOP ? path + " is a symbolic link"
                             : path + " cannot be opened: " + std::strerror(error);
  }
  return fd;
}

// The segment is the user's private name space: another owner or access for others would let
// someone else read or forge the events. Empty when it is, else what is wrong.
std::string privacyFault(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_uid != ::geteuid()) {
    return "belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
           std::to_string(::geteuid()) + ")";
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("is open to other users: mode ") + mode + ", not 0600";
  }
  return {};
}

bool initialiseMutex(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutex_init(&mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

// Called with the segment's file lock held; the magic is stored last, so a creator that dies
// half-way leaves a segment the next opener initialises again.
bool initialise(SharedEventTable* table) {
  std::memset(static_cast<void*>(table), 0, sizeof *table);
  if (!initialiseMutex(table->mutex)) return false;
  std::atomic_ref<uint64_t>(table->magic).store(kEventTableMagic, std::memory_order_release);
  return true;
}

SharedEventTable* mapTable(int fd) {
  void* p = ::mmap(nullptr, sizeof(SharedEventTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedEventTable*>(p);
}

std::string systemError(const char* what) {
  const int error = errno;
  return what + std::string(": ") + std::strerror(error);
}

// Maps the segment behind `fd`, which the caller holds the file lock on; null with `failure`
// saying what is wrong with the file (the caller puts its name in front).
SharedEventTable* mapLocked(int fd, std::string& failure) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    failure = systemError("cannot be examined");
    return nullptr;
  }
  failure = privacyFault(st);
  if (!failure.empty()) return nullptr;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size != 0 && size != sizeof(SharedEventTable)) {
    failure = "has the size " + std::to_string(size) +
              ", where an event table of this version has " +
              std::to_string(sizeof(SharedEventTable)) + " bytes";
    return nullptr;
  }
  if (size == 0 && ::ftruncate(fd, sizeof(SharedEventTable)) != 0) {
    failure = systemError("cannot be given the table's size");
    return nullptr;
  }
  SharedEventTable* table = mapTable(fd);
  if (table == nullptr) {
    failure = systemError("cannot be mapped");
    return nullptr;
  }
  const uint64_t magic = std::atomic_ref<uint64_t>(table->magic).load(std::memory_order_acquire);
  if (magic == kEventTableMagic) return table;
  if (magic == 0 && initialise(table)) return table;
  failure = magic == 0 ? "cannot be initialised: its lock cannot be made"
                       : "does not begin as an event table of this version does";
  unmapEventSegment(table);
  return nullptr;
}

bool lockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

EventSegment mapEventSegment() {
  EventSegment segment;
  const int fd = openSegmentFile(true, segment.path, segment.failure);
  if (fd < 0) return segment;
  // The file lock orders creation between processes: whoever comes first sizes and initialises
  // the segment, and the lock passes on when it finishes or dies.
  struct stat st;
  std::string fault;
  if (::fstat(fd, &st) != 0) {
    fault = systemError("cannot be examined");
  } else if (!lockFile(fd, LOCK_EX)) {
    fault = systemError("cannot be locked");
  } else {
    // A fresh segment gets exactly 0600 whatever the umask, so later opens for writing work.
    if (::fstat(fd, &st) == 0 && st.st_size == 0 && st.st_uid == ::geteuid()) ::fchmod(fd, 0600);
    segment.table = mapLocked(fd, fault);
    segment.device = static_cast<uint64_t>(st.st_dev);
    segment.inode = static_cast<uint64_t>(st.st_ino);
    lockFile(fd, LOCK_UN);
  }
  if (segment.table == nullptr) segment.failure = segment.path + " " + fault;
  ::close(fd);
  return segment;
}

bool repairEventMutex(const EventSegment& segment) {
  std::string path;
  std::string failure;
  const int fd = openSegmentFile(false, path, failure);
  if (fd < 0) return false;
  struct stat st;
  bool repaired = false;
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == segment.device &&
      static_cast<uint64_t>(st.st_ino) == segment.inode && lockFile(fd, LOCK_EX)) {
    pthread_mutex_t& mutex = segment.table->mutex;
    const int rc = pthread_mutex_trylock(&mutex);
    if (rc == 0 || rc == EOWNERDEAD) {
      // Another process repaired it first, or its last owner just died: either way usable.
      if (rc == EOWNERDEAD) pthread_mutex_consistent(&mutex);
      pthread_mutex_unlock(&mutex);
      repaired = true;
    } else if (rc != EBUSY || !eventMutexOwnerAlive(mutex)) {
      pthread_mutex_destroy(&mutex);
      std::memset(static_cast<void*>(&mutex), 0, sizeof mutex);
      repaired = initialiseMutex(mutex);
    }
    lockFile(fd, LOCK_UN);
  }
  ::close(fd);
  return repaired;
}

pid_t eventMutexOwner(const pthread_mutex_t& mutex) {
  // The lock word of a robust mutex holds its owner's thread id (glibc's layout, as the kernel
  // reads it for robust futexes).
  const auto word = static_cast<uint32_t>(
      std::atomic_ref<int>(const_cast<int&>(mutex.__data.__lock)).load(std::memory_order_relaxed));
  return static_cast<pid_t>(word & FUTEX_TID_MASK);
}

bool eventMutexOwnerAlive(const pthread_mutex_t& mutex) {
  const pid_t tid = eventMutexOwner(mutex);
  if (tid == 0) return false;
  return ::kill(tid, 0) == 0 || errno == EPERM;
}

void unmapEventSegment(SharedEventTable* table) {
  if (table != nullptr) ::munmap(table, sizeof *table);
}

}  // namespace kolamo
