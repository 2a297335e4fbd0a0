// A private X server for tests: Xvfb on a display number it picks itself, ended with the object.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// Skips the current test, saying why, on a machine without Xvfb. Use it in a test body or SetUp.
#define KOLAMO_SKIP_WITHOUT_XVFB()                          \
  if (!::kolamo::testing::XvfbSession::installed())         \
  GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): this test needs a private X server"

namespace kolamo::testing {

class XvfbSession {
 public:
  XvfbSession() = default;
  ~XvfbSession() { stop(); }
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  // Whether an Xvfb program is on PATH, the one start() runs.
  static bool installed() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
      if (!folder.empty() && ::access((folder + "/Xvfb").c_str(), X_OK) == 0) return true;
    }
    return false;
  }

  // Starts `Xvfb -screen 0 <screen> <extra>` and waits until it accepts connections; false (with
  // error() saying why) when Xvfb is missing or does not come up within the hang guard.
  bool start(const std::string& screen = "1280x1024x24",
             const std::vector<std::string>& extra = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe failed");
    ::fcntl(fds[1], F_SETFD, 0);  // only the write end goes to the server
    const std::string fd = std::to_string(fds[1]);
    // -noreset: the server would otherwise reset, losing monitors and retained pixmaps, each
    // time its last client leaves.
    std::vector<std::string> args{"Xvfb", "-displayfd", fd,    "-screen", "0",
                                  screen, "-nolisten",  "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return fail("cannot run Xvfb (is the xvfb package installed?)");
    }
    const std::string number = readLine(fds[0]);
    ::close(fds[0]);
    if (number.empty()) {
      stop();
      return fail("Xvfb did not report a display number");
    }
    display_ = ":" + number;
    return true;
  }

  // Ends the server, if it runs.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  const std::string& display() const { return display_; }                 // ":N"
  std::string environmentEntry() const { return "DISPLAY=" + display_; }  // for child processes
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& why) {
    error_ = why;
    return false;
  }

  // The display number Xvfb writes once it listens; empty on end of file or after the guard.
  static std::string readLine(int fd) {
    constexpr int kGuardMs = 30000;  // a hang guard, not a speed goal
    std::string line;
    for (int waited = 0; waited < kGuardMs;) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) return {};
      if (ready <= 0) {
        waited += 100;
        continue;
      }
      char c = 0;
      const ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace kolamo::testing
