#include "platform/posix/event_segment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace kolamo {
namespace {

std::string segmentName() { return "/kolamo-events-" + std::to_string(::geteuid()); }

// The segment is the user's private name space: another owner or access for others would let
// someone else read or forge the events.
bool ownedPrivately(const struct stat& st) {
  return st.st_uid == ::geteuid() && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0;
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

// Maps the segment behind `fd`, which the caller holds the file lock on.
SharedEventTable* mapLocked(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !ownedPrivately(st)) return nullptr;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size != 0 && size != sizeof(SharedEventTable)) return nullptr;
  if (size == 0 && ::ftruncate(fd, sizeof(SharedEventTable)) != 0) return nullptr;
  SharedEventTable* table = mapTable(fd);
  if (table == nullptr) return nullptr;
  const uint64_t magic = std::atomic_ref<uint64_t>(table->magic).load(std::memory_order_acquire);
  if (magic == kEventTableMagic) return table;
  if (magic == 0 && initialise(table)) return table;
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
  const int fd = ::shm_open(segmentName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return segment;
  // The file lock orders creation between processes: whoever comes first sizes and initialises
  // the segment, and the lock passes on when it finishes or dies.
  struct stat st;
  if (::fstat(fd, &st) == 0 && lockFile(fd, LOCK_EX)) {
    // A fresh segment gets exactly 0600 whatever the umask, so later opens for writing work.
    if (::fstat(fd, &st) == 0 && st.st_size == 0 && st.st_uid == ::geteuid()) ::fchmod(fd, 0600);
    segment = {mapLocked(fd), static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    lockFile(fd, LOCK_UN);
  }
  ::close(fd);
  return segment;
}

bool repairEventMutex(const EventSegment& segment) {
  const int fd = ::shm_open(segmentName().c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  bool repaired = false;
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == segment.device &&
      static_cast<uint64_t>(st.st_ino) == segment.inode && lockFile(fd, LOCK_EX)) {
    pthread_mutex_t& mutex = segment.table->mutex;
    const int rc = pthread_mutex_trylock(&mutex);
    if (rc == ENOTRECOVERABLE) {
      pthread_mutex_destroy(&mutex);
      repaired = initialiseMutex(mutex);
    } else {
      // Another process repaired it first, or its last owner just died: either way usable.
      if (rc == EOWNERDEAD) pthread_mutex_consistent(&mutex);
      if (rc == 0 || rc == EOWNERDEAD) pthread_mutex_unlock(&mutex);
      repaired = true;
    }
    lockFile(fd, LOCK_UN);
  }
  ::close(fd);
  return repaired;
}

void unmapEventSegment(SharedEventTable* table) {
  if (table != nullptr) ::munmap(table, sizeof *table);
}

}  // namespace kolamo
