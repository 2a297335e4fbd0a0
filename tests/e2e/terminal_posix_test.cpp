// The real binary on a pseudo-terminal: lines show as they are printed, and the stoponerr pause
// ends on any key, without echo, with the terminal restored afterwards, when a signal ends the
// program and while a stop holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "support/run_process.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPicture = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/formats/bmp_24.bmp";
constexpr auto kPatience = std::chrono::seconds(30);  // a cap on waiting for a state, no timing

// Replaces this process with the binary, run with `args` in `cwd`; ends with 126 or 127 when
// that fails.
[[noreturn]] void execBinary(const std::vector<std::string>& args, const std::string& cwd) {
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(KOLAMO_BINARY));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// How the binary holds its terminal. As the session leader, its process group is orphaned and
// the kernel discards the stop signals (SIGTSTP, SIGTTIN, SIGTTOU) sent to it. As a job, it runs
// in a process group of its own that a small shell (the session leader) puts in the foreground,
// so that a stop stops it, as under a shell with job control.
enum class Seat { sessionLeader, job };

// The small shell: reports each change of the job's state (a wait status) through `report` and
// ends once the job has ended; a command byte gives the terminal to the job ('j') or takes it
// back ('s'), as a shell does on `fg` and when a job stops.
[[noreturn]] void actAsShell(pid_t job, int terminal, int report, int commands) {
  ::signal(SIGTTOU, SIG_IGN);  // a shell may set the terminal's foreground from the background
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  const int changes = ::signalfd(-1, &child, SFD_CLOEXEC);  // SIGCHLD is blocked since the fork
  if (changes < 0) ::_exit(1);
  for (;;) {
    pollfd p[2] = {{changes, POLLIN, 0}, {commands, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (::read(changes, &info, sizeof info) != ssize_t(sizeof info)) ::_exit(1);
      int status = 0;
      while (::waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED) == job) {
        if (::write(report, &status, sizeof status) != ssize_t(sizeof status)) ::_exit(1);
        if (WIFEXITED(status) || WIFSIGNALED(status)) ::_exit(0);
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      char command = 0;
      if (::read(commands, &command, 1) != 1) ::_exit(1);  // the test has gone
      ::tcsetpgrp(terminal, command == 'j' ? job : ::getpgrp());
    }
  }
}

// The binary with a pseudo-terminal as its standard input, output and error. The test keeps
// the terminal's own end open to read its modes.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& args, const std::string& cwd,
              Seat seat = Seat::sessionLeader) {
    if (::openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    int report[2] = {-1, -1};
    int commands[2] = {-1, -1};
    if (seat == Seat::job &&
        (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(commands, O_CLOEXEC) != 0)) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(terminal_, TIOCSCTTY, 0);
      ::close(master_);
      if (seat == Seat::sessionLeader) {
        for (int fd = 0; fd < 3; ++fd) ::dup2(terminal_, fd);
        execBinary(args, cwd);
      }
      sigset_t child;
      sigemptyset(&child);
      sigaddset(&child, SIGCHLD);
      ::sigprocmask(SIG_BLOCK, &child, nullptr);
      const pid_t job = ::fork();
      if (job == 0) {
        ::sigprocmask(SIG_UNBLOCK, &child, nullptr);
        ::setpgid(0, 0);
        ::signal(SIGTTOU, SIG_IGN);  // taking the foreground from the background
        ::tcsetpgrp(terminal_, ::getpid());
        ::signal(SIGTTOU, SIG_DFL);
        for (int fd = 0; fd < 3; ++fd) ::dup2(terminal_, fd);
        execBinary(args, cwd);
      }
      if (job < 0 || ::write(report[1], &job, sizeof job) != ssize_t(sizeof job)) ::_exit(1);
      actAsShell(job, terminal_, report[1], commands[0]);
    }
    if (seat == Seat::job) {
      ::close(report[1]);
      ::close(commands[0]);
      report_ = report[0];
      commands_ = commands[1];
      if (pid_ > 0 && waitForReport()) {
        ::read(report_, &job_, sizeof job_);
      }
    }
  }
  ~TerminalRun() {
    if (job_ > 0 && !ended_) ::kill(job_, SIGKILL);
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, terminal_, report_, commands_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool started() const { return pid_ > 0 && (report_ < 0 || job_ > 0); }
  // The binary's process id (the shell's child as a job).
  pid_t pid() const { return job_ > 0 ? job_ : pid_; }
  const std::string& seen() const { return seen_; }

  // Reads what the program printed until `text` has appeared; false if it never does.
  bool readUntil(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (seen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || !readSome(100)) return false;
    }
    return true;
  }
  // Reads whatever arrives until the program has closed the terminal (or 100 ms pass quietly).
  void drain() {
    while (readSome(100)) {
    }
  }
  bool write(const std::string& bytes) {
    return ::write(master_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  }
  termios modes() const {
    termios t{};
    ::tcgetattr(terminal_, &t);
    return t;
  }
  // Waits until the terminal's modes satisfy `wanted`; false if they never do.
  template <typename Pred>
  bool waitForModes(Pred wanted) const {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!wanted(modes())) {
      if (std::chrono::steady_clock::now() > end) return false;
      ::usleep(10000);
    }
    return true;
  }
  // The wait status once the program has ended; nullopt if it does not end.
  std::optional<int> waitForEnd() {
    if (report_ >= 0) {
      std::optional<int> state;
      while ((state = nextJobState()) && !ended_) {
      }
      return state;
    }
    const auto end = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return status;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      readSome(10);  // keep the terminal's buffer from filling
    }
  }
  bool stillRunning() {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

  // As a job: the next change of its state as a wait status (stopped, continued, ended);
  // nullopt if none comes.
  std::optional<int> nextJobState() {
    int status = 0;
    if (!waitForReport() || ::read(report_, &status, sizeof status) != ssize_t(sizeof status)) {
      return std::nullopt;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      ::waitpid(pid_, nullptr, 0);  // the shell ends with its job
      ended_ = true;
    }
    return status;
  }
  // As a job: has the shell give the terminal to the job (`toJob`) or take it back, and waits
  // until it has; false if it never does.
  bool giveTerminal(bool toJob) {
    if (::write(commands_, toJob ? "j" : "s", 1) != 1) return false;
    const pid_t owner = toJob ? job_ : pid_;  // each leads its process group
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (::tcgetpgrp(master_) != owner) {
      if (std::chrono::steady_clock::now() > end) return false;
      ::usleep(10000);
    }
    return true;
  }

 private:
  // Waits until the shell has something to report, reading the terminal meanwhile; false if
  // nothing comes.
  bool waitForReport() {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p[2] = {{report_, POLLIN, 0}, {master_, POLLIN, 0}};
      if (left.count() <= 0 || ::poll(p, 2, int(left.count())) <= 0) return false;
      if (p[0].revents != 0) return (p[0].revents & POLLIN) != 0;
      if (!readSome(0)) return false;  // keeps the terminal's buffer from filling
    }
  }
  bool readSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    seen_.append(buf, size_t(n));
    return true;
  }

  int master_ = -1;
  int terminal_ = -1;
  pid_t pid_ = -1;
  int report_ = -1;    // as a job: the shell's reports
  int commands_ = -1;  // as a job: the shell's commands
  pid_t job_ = -1;
  bool ended_ = false;
  std::string seen_;
};

bool lineMode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }
bool keyMode(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO); }

TEST(TerminalPause, AnyKeyEndsItWithoutEchoAndTheTerminalIsRestored) {
  TempDir dir;
  fs::create_directories(dir.file("pics"));
  TerminalRun run({"path=pics", "outwidth=8", "outheight=8", "stoponerr"}, dir.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.readUntil("Error code 10 - Press Enter to continue.")) << run.seen();
  ASSERT_TRUE(run.waitForModes(keyMode)) << "the wait keeps the line mode";
  EXPECT_TRUE(run.modes().c_lflag & ISIG);  // Ctrl-C still interrupts
  ASSERT_TRUE(run.write("x"));              // one key, no Enter
  const std::optional<int> status = run.waitForEnd();
  ASSERT_TRUE(status.has_value()) << "a single key did not end the pause";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 10);
  run.drain();
  const std::string prompt = "Press Enter to continue.";
  EXPECT_EQ(run.seen().substr(run.seen().find(prompt) + prompt.size()), "\r\n")
      << "the key was echoed";
  EXPECT_TRUE(lineMode(run.modes()));
}

TEST(TerminalPause, ASignalDuringThePauseRestoresTheTerminal) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    fs::create_directories(dir.file("pics"));
    TerminalRun run({"path=pics", "outwidth=8", "outheight=8", "stoponerr"}, dir.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.readUntil("Press Enter to continue.")) << run.seen();
    ASSERT_TRUE(run.waitForModes(keyMode)) << "the wait keeps the line mode";
    ASSERT_EQ(::kill(run.pid(), signal), 0);
    const std::optional<int> status = run.waitForEnd();
    ASSERT_TRUE(status.has_value()) << signal;
    // The signal still ends the process as it would have.
    ASSERT_TRUE(WIFSIGNALED(*status)) << signal;
    EXPECT_EQ(WTERMSIG(*status), signal);
    EXPECT_TRUE(lineMode(run.modes())) << "signal " << signal << " left the key mode";
  }
}

bool stoppedBy(const std::optional<int>& state, int signal) {
  return state && WIFSTOPPED(*state) && WSTOPSIG(*state) == signal;
}
bool continued(const std::optional<int>& state) { return state && WIFCONTINUED(*state); }

// The pause of a foreground job, up to the prompt and the key mode.
struct PausedJob {
  TempDir dir;
  std::optional<TerminalRun> run;
  PausedJob() {
    fs::create_directories(dir.file("pics"));
    run.emplace(std::vector<std::string>{"path=pics", "outwidth=8", "outheight=8", "stoponerr"},
                dir.path(), Seat::job);
  }
  bool ready() {
    return run->started() && run->readUntil("Error code 10 - Press Enter to continue.") &&
           run->waitForModes(keyMode);
  }
};

TEST(TerminalPause, AStopRestoresTheTerminalAndGoingOnTakesTheKeyModeAgain) {
  struct Case {
    const char* how;
    int signal;
    bool byKey;  // typed on the terminal rather than sent with kill
  };
  const Case cases[] = {
      {"Ctrl-Z", SIGTSTP, true},
      {"SIGTSTP", SIGTSTP, false},
      {"SIGTTIN", SIGTTIN, false},
      {"SIGTTOU", SIGTTOU, false},
  };
  for (const Case& c : cases) {
    PausedJob job;
    TerminalRun& run = *job.run;
    ASSERT_TRUE(job.ready()) << c.how << "\n" << run.seen();
    ASSERT_TRUE(c.byKey ? run.write("\x1a") : ::kill(run.pid(), c.signal) == 0) << c.how;
    ASSERT_TRUE(stoppedBy(run.nextJobState(), c.signal)) << c.how;
    EXPECT_TRUE(lineMode(run.modes())) << c.how << ": stopped with the key mode left on";
    ASSERT_EQ(::kill(run.pid(), SIGCONT), 0);
    ASSERT_TRUE(continued(run.nextJobState())) << c.how;
    ASSERT_TRUE(run.waitForModes(keyMode)) << c.how << ": going on without the key mode";
    ASSERT_TRUE(run.write("x"));
    const std::optional<int> status = run.waitForEnd();
    ASSERT_TRUE(status.has_value()) << c.how << ": a key no longer ends the pause";
    ASSERT_TRUE(WIFEXITED(*status)) << c.how;
    EXPECT_EQ(WEXITSTATUS(*status), 10) << c.how;
    EXPECT_TRUE(lineMode(run.modes())) << c.how;
  }
}

// `bg`: the shell keeps the terminal, so the pause leaves its mode alone and stops for it (as
// for any output to a terminal one does not own) until `fg` hands it back.
TEST(TerminalPause, GoingOnInTheBackgroundLeavesTheShellsTerminalAlone) {
  PausedJob job;
  TerminalRun& run = *job.run;
  ASSERT_TRUE(job.ready()) << run.seen();
  ASSERT_TRUE(run.write("\x1a"));
  ASSERT_TRUE(stoppedBy(run.nextJobState(), SIGTSTP));
  ASSERT_TRUE(run.giveTerminal(false));
  ASSERT_EQ(::kill(run.pid(), SIGCONT), 0);
  std::optional<int> state = run.nextJobState();
  if (continued(state)) state = run.nextJobState();  // a stop soon after hides the going on
  ASSERT_TRUE(stoppedBy(state, SIGTTOU)) << "the pause went on in the background";
  EXPECT_TRUE(lineMode(run.modes())) << "the shell's terminal was changed";
  ASSERT_TRUE(run.giveTerminal(true));
  ASSERT_EQ(::kill(run.pid(), SIGCONT), 0);
  ASSERT_TRUE(continued(run.nextJobState()));
  ASSERT_TRUE(run.waitForModes(keyMode));
  ASSERT_TRUE(run.write("x"));
  const std::optional<int> status = run.waitForEnd();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 10);
  EXPECT_TRUE(lineMode(run.modes()));
}

TEST(TerminalOutput, EachLineShowsWhenItIsPrinted) {
  TempDir dir;
  fs::create_directories(dir.file("pics"));
  fs::copy_file(kPicture, dir.file("pics/a.bmp"));
  // Writing more than a FIFO holds waits until someone reads it: the run holds still there,
  // after the scan's lines were printed. The reader is there from the start (an output FIFO
  // without one fails at once), but reads nothing yet.
  ASSERT_EQ(::mkfifo(dir.file("out.bmp").c_str(), 0600), 0);
  const int fifo = ::open(dir.file("out.bmp").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  ::fcntl(fifo, F_SETFL, ::fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
  TerminalRun run({"path=pics", "outwidth=200", "outheight=200", "outfile=out.bmp"}, dir.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.readUntil("1 files found. (0 skipped)\r\n")) << run.seen();
  EXPECT_TRUE(run.readUntil("Draw at: 0,0")) << run.seen();
  EXPECT_TRUE(run.stillRunning());
  EXPECT_TRUE(fs::is_fifo(dir.file("out.bmp")));
  // Now read the FIFO, which lets the run finish.
  std::string bmp;
  char buf[4096];
  for (ssize_t n; (n = ::read(fifo, buf, sizeof buf)) > 0;) bmp.append(buf, size_t(n));
  ::close(fifo);
  const std::optional<int> status = run.waitForEnd();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.seen();
  EXPECT_EQ(bmp.size(), 54u + 600u * 200u);  // more than the FIFO's 64 KiB
  run.drain();
  EXPECT_NE(run.seen().find("total pictures read"), std::string::npos) << run.seen();
}

}  // namespace
}  // namespace kolamo::testing
