/*
 * Shows pictures by starting one detached swaybg for each job and then ending those an earlier run
 * left behind. The new processes are first watched until they have read their pictures, so the old
 * picture stays up until the new one can cover it, and stays when the new one fails. A record file
 * in the private runtime folder carries process ids and start times from one run to the next. A
 * lock on that file is held from before the record is read until the function returns, so two runs
 * cannot mix their hand-overs.
 */
#include "platform/posix/swaybg_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/posix/runtime_folder.h"

// Handed to swaybg unchanged, so that it finds the same Wayland display as this program.
extern char** environ;

namespace kolamo {
namespace {

constexpr char kRecordFile[] = "kolamo-swaybg";
constexpr auto kReadWait = std::chrono::seconds(10);
constexpr auto kEndWait = std::chrono::seconds(2);
// A picture read is drawn and committed at once; the moment after it lets the compositor take
// the new surface before the old one goes.
constexpr auto kSettle = std::chrono::milliseconds(100);

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // Swaps instead of closing: the descriptor held before goes to the other object and is closed
  // when that one is destroyed.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    // An empty entry in PATH means the working folder: with ":/usr/bin" the first candidate is
    // ./swaybg.
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

bool readSmallFile(const std::string& path, std::string& text) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  text.clear();
  char buffer[4096];
  ssize_t n = 0;
  // Read to the end in pieces, since files in /proc do not tell their size. A text that goes past
  // the limit stops the loop with n above 0 and so counts as a failure.
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0 && text.size() < 65536) {
    text.append(buffer, size_t(n));
  }
  return n == 0;
}

// What /proc says of a process: its owner, its name, its start time and whether it still runs.
struct ProcessFacts {
  bool exists = false;
  bool running = false;  // neither a zombie nor dead
  uid_t owner = 0;
  std::string name;
  unsigned long long startTicks = 0;
};

// Any failure on the way returns the defaults, so a process that vanishes between two reads counts
// as not running.
ProcessFacts processFacts(int pid) {
  ProcessFacts f;
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st;
  if (pid <= 0 || ::stat(dir.c_str(), &st) != 0) return f;
  std::string stat, comm;
  if (!readSmallFile(dir + "/stat", stat) || !readSmallFile(dir + "/comm", comm)) return f;
  // The name stands in parentheses and may itself hold spaces and parentheses, as in "12 (a) b) S
  // 1". Only the last one surely ends it; the state is the next field.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return f;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  fields >> state;
  std::string skipped;
  for (int i = 0; i < 18; ++i) fields >> skipped;  // fields 4 to 21
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return f;
  f.exists = true;
  f.running = state != "Z" && state != "X";
  f.owner = st.st_uid;
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  f.name = comm;
  f.startTicks = ticks;
  return f;
}

// Ends the processes, SIGTERM first and SIGKILL for one still running after a while.
void endProcesses(const std::vector<int>& pids) {
  // All are signalled before any is waited for, so they share one deadline and the wait does not
  // grow with their number.
  for (const int pid : pids) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kEndWait;
  for (const int pid : pids) {
    while (processFacts(pid).running && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (processFacts(pid).running) ::kill(pid, SIGKILL);
  }
}

// Starts swaybg in a session of its own, the grandchild of this process, so that it is nobody's
// child here and outlives the program; its standard error goes to `log`. The process id, or -1.
int startDetached(const std::string& program, const SwaybgJob& job, int log) {
  std::vector<std::string> args{program, "-o", job.output, "-i", job.file, "-m", job.mode};
  // These point into the strings of args, which must not change or go away before execve. They are
  // built before the fork because allocating memory is not safe after it.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int pidPipe[2];
  if (devNull < 0 || ::pipe2(pidPipe, O_CLOEXEC) != 0) {
    if (devNull >= 0) ::close(devNull);
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe after fork from here on.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      const ssize_t written = ::write(pidPipe[1], &grandchild, sizeof grandchild);
      ::_exit(written == sizeof grandchild ? 0 : 1);
    }
    ::setsid();
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(log, 2);
    ::syscall(SYS_close_range, 3u, ~0u, 0u);  // no descriptor of ours stays open in it
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  ::close(pidPipe[1]);
  ::close(devNull);
  pid_t pid = -1;
  // The child in the middle sends the grandchild's id. When its own fork failed it sends that -1,
  // and when it dies without writing, the read meets the end of the pipe, as our writing end is
  // closed.
  if (child < 0 || ::read(pidPipe[0], &pid, sizeof pid) != sizeof pid) pid = -1;
  ::close(pidPipe[0]);
  int status = 0;
  // The middle child exits at once and is collected here, so that it does not stay as a zombie.
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return pid;
}

// The last line swaybg wrote, without its time and source position.
std::string lastLogLine(int log) {
  std::string text(8192, '\0');
  // swaybg writes through a duplicate of this descriptor and shares its position. Reading at
  // offset 0 with pread finds the text from its start and does not move the place where swaybg
  // writes next.
  const ssize_t n = ::pread(log, text.data(), text.size(), 0);
  text.resize(n > 0 ? size_t(n) : 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string line = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  const size_t source = line.find("] ");
  return source == std::string::npos ? line : line.substr(source + 2);
}

// Can be moved but not copied, as its log descriptor has one owner.
struct Started {
  int pid = -1;
  Fd log;
};

// Waits until every watched picture was read as often as `reads` says; false with `why` when a
// process ends first or the time is up.
bool waitForReads(int notify, std::map<int, int>& reads, const std::vector<Started>& started,
                  std::string& why) {
  const auto deadline = std::chrono::steady_clock::now() + kReadWait;
  alignas(inotify_event) char buffer[4096];
  auto pending = [&] {
    for (const auto& [watch, count] : reads) {
      if (count > 0) return true;
    }
    return false;
  };
  while (pending()) {
    for (const Started& s : started) {
      if (!processFacts(s.pid).running) {
        const std::string said = lastLogLine(s.log.get());
        why = "swaybg ended at once" + (said.empty() ? std::string() : " (" + said + ")");
        return false;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      why = "swaybg did not read the picture within 10 s";
      return false;
    }
    pollfd waiting{notify, POLLIN, 0};
    // The short wait brings the loop back to the checks above about every 50 ms, so a swaybg that
    // ends is noticed long before the deadline.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const ssize_t n = ::read(notify, buffer, sizeof buffer);
    for (ssize_t at = 0; n > 0 && at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      if ((event.mask & IN_CLOSE_NOWRITE) != 0) --reads[event.wd];
      // One read can bring several events, each followed by len bytes of name, so the step differs
      // from event to event.
      at += ssize_t(sizeof event) + ssize_t(event.len);
    }
  }
  return true;
}

}  // namespace

std::vector<SwaybgRecord> parseSwaybgRecords(const std::string& text) {
  std::vector<SwaybgRecord> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    long long pid = 0;
    unsigned long long ticks = 0;
    std::string more;
    // A line counts only as exactly two numbers: "412 98765" is kept, "412" and "412 98765 x" are
    // passed over. The upper bound keeps the id within an int.
    if (line.empty() || line[0] < '0' || line[0] > '9' || !(fields >> pid >> ticks) ||
        (fields >> more) || pid <= 0 || pid > 0x3FFFFFFF) {
      continue;
    }
    records.push_back({int(pid), ticks});
  }
  return records;
}

std::string formatSwaybgRecords(const std::vector<SwaybgRecord>& records) {
  std::string text;
  for (const SwaybgRecord& r : records) {
    text += std::to_string(r.pid) + " " + std::to_string(r.startTicks) + "\n";
  }
  return text;
}

bool showWithSwaybg(const std::vector<SwaybgJob>& jobs, std::string& why) {
  const Fd folder(openPrivateRuntimeFolder());
  if (folder.get() < 0) {
    why = "no private runtime folder (XDG_RUNTIME_DIR) to keep swaybg's process ids in";
    return false;
  }
  const std::string program = programOnPath("swaybg");
  if (program.empty()) {
    why = "swaybg is not installed";
    return false;
  }
  // Opened without O_TRUNC, because the old record is still needed and may only be touched under
  // the lock. O_NOFOLLOW refuses a symbolic link in its place.
  const Fd records(
      ::openat(folder.get(), kRecordFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat st;
  if (records.get() < 0 || ::fstat(records.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    why = std::string("the runtime folder's ") + kRecordFile + " cannot be used";
    return false;
  }
  // One hand-over at a time; the lock goes with the descriptor.
  while (::flock(records.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string previousText(65536, '\0');
  const ssize_t n = ::pread(records.get(), previousText.data(), previousText.size(), 0);
  previousText.resize(n > 0 ? size_t(n) : 0);
  const std::vector<SwaybgRecord> previous = parseSwaybgRecords(previousText);

  // The watches are set before any swaybg starts, or a quick one could read its picture unseen and
  // the wait would run out.
  const Fd notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  std::map<int, int> reads;  // watch -> reads still awaited
  for (const SwaybgJob& job : jobs) {
    const int watch = ::inotify_add_watch(notify.get(), job.file.c_str(), IN_CLOSE_NOWRITE);
    if (watch < 0) {
      why = "the picture cannot be watched";
      return false;
    }
    // The same file gives the same watch again, so two outputs that share one picture make its
    // count 2 and both reads are awaited.
    ++reads[watch];
  }
  std::vector<Started> started;
  std::vector<int> pids;
  bool ok = true;
  for (const SwaybgJob& job : jobs) {
    Started s;
    s.log = Fd(::memfd_create("swaybg-log", MFD_CLOEXEC));
    s.pid = s.log.get() >= 0 ? startDetached(program, job, s.log.get()) : -1;
    if (s.pid < 0) {
      why = "swaybg cannot be started";
      ok = false;
      break;
    }
    pids.push_back(s.pid);
    started.push_back(std::move(s));
  }
  ok = ok && waitForReads(notify.get(), reads, started, why);
  if (ok) {
    std::this_thread::sleep_for(kSettle);
    for (const Started& s : started) {
      const std::string said = lastLogLine(s.log.get());
      // Closing the file shows only that it was read, not that it could be decoded; the log tells
      // that.
      if (said.find("Failed to load") != std::string::npos) {
        why = "swaybg cannot show the picture (" + said + ")";
        ok = false;
      }
    }
  }
  if (!ok) {
    // Ends only what this call started, including when a later job could not be started. The
    // processes in the old record are left alone.
    endProcesses(pids);
    return false;
  }
  std::vector<int> ended;
  for (const SwaybgRecord& r : previous) {
    const ProcessFacts f = processFacts(r.pid);
    // The system may have given a recorded id to another process since. Owner, name and start time
    // must all agree before it is ended.
    if (f.running && f.owner == ::geteuid() && f.name == "swaybg" && f.startTicks == r.startTicks) {
      ended.push_back(r.pid);
    }
  }
  endProcesses(ended);
  std::vector<SwaybgRecord> now;
  for (const int pid : pids) now.push_back({pid, processFacts(pid).startTicks});
  const std::string text = formatSwaybgRecords(now);
  // Emptied first, as the new text can be shorter than the old and would leave the tail of old
  // lines behind it.
  if (::ftruncate(records.get(), 0) != 0 ||
      ::pwrite(records.get(), text.data(), text.size(), 0) != ssize_t(text.size())) {
    why = std::string("the runtime folder's ") + kRecordFile + " cannot be written";
    return false;
  }
  return true;
}

}  // namespace kolamo
