// The real binary on a pseudo-terminal: lines show as they are printed, and the stoponerr pause
// ends on any key, without echo, with the terminal restored afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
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

// The binary with a pseudo-terminal as its standard input, output and error. The test keeps
// the terminal's own end open to read its modes.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& args, const std::string& cwd) {
    if (::openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(terminal_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) ::dup2(terminal_, fd);
      ::close(master_);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(KOLAMO_BINARY));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (terminal_ >= 0) ::close(terminal_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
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

 private:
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

TEST(TerminalOutput, EachLineShowsWhenItIsPrinted) {
  TempDir dir;
  fs::create_directories(dir.file("pics"));
  fs::copy_file(kPicture, dir.file("pics/a.bmp"));
  // Writing into a FIFO waits until someone reads it: the run holds still there, after the
  // scan's lines were printed.
  ASSERT_EQ(::mkfifo(dir.file("out.bmp").c_str(), 0600), 0);
  TerminalRun run({"path=pics", "outwidth=8", "outheight=6", "outfile=out.bmp"}, dir.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.readUntil("1 files found. (0 skipped)\r\n")) << run.seen();
  EXPECT_TRUE(run.readUntil("Draw at: 0,0")) << run.seen();
  EXPECT_TRUE(run.stillRunning());
  EXPECT_TRUE(fs::is_fifo(dir.file("out.bmp")));
  // Now read the FIFO, which lets the run finish.
  const int fifo = ::open(dir.file("out.bmp").c_str(), O_RDONLY);
  ASSERT_GE(fifo, 0);
  std::string bmp;
  char buf[4096];
  for (ssize_t n; (n = ::read(fifo, buf, sizeof buf)) > 0;) bmp.append(buf, size_t(n));
  ::close(fifo);
  const std::optional<int> status = run.waitForEnd();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.seen();
  EXPECT_EQ(bmp.size(), 54u + 24u * 6u);
  run.drain();
  EXPECT_NE(run.seen().find("total pictures read"), std::string::npos) << run.seen();
}

}  // namespace
}  // namespace kolamo::testing
