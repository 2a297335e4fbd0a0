// Private desktop services for the tests: a session bus of our own (with dconf and xfconfd
// started on demand by it), and programs kept running in the background while a test needs them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/posix/spawn.h"
#include "support/run_process.h"
#include "support/x_desktop.h"

extern char** environ;

namespace kolamo::testing {

// A program running in the background with its output in `logPath`; ended (SIGTERM, then
// SIGKILL) when the object goes.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& args, const std::string& logPath,
                    const std::vector<std::string>& extraEnv = {}) {
    SpawnRequest request;
    request.args = args;
    request.outputFile = logPath;
    request.fileMode = 0644;
    request.extraEnv = extraEnv;
    pid_ = spawnProcess(request);
  }
  ~BackgroundProcess() { stop(); }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Waits, within a generous bound, until `ready` holds; false when it never did.
template <typename Condition>
bool eventually(Condition ready, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A session bus of the test's own, with a private dconf database and runtime folder; the
// variables that lead GSettings and GDBus to it are set while the object lives, and the ones
// that name a desktop are cleared. `inRuntimeFolder` puts its socket at runtime/bus, where a
// systemd user session has it, and names no address.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(bool inRuntimeFolder = false) {
    std::filesystem::create_directories(dir_.file("config"));
    std::filesystem::create_directories(dir_.file("runtime"));
    ::chmod(dir_.file("runtime").c_str(), 0700);
    env_ = {"XDG_CONFIG_HOME=" + dir_.file("config"), "XDG_RUNTIME_DIR=" + dir_.file("runtime"),
            "HOME=" + dir_.path(), "GSETTINGS_BACKEND=dconf"};
    std::vector<std::string> args{programOnPath("dbus-daemon"), "--session", "--fork",
                                  "--print-address=1", "--print-pid=1"};
    if (inRuntimeFolder) args.push_back("--address=unix:path=" + dir_.file("runtime/bus"));
    const ProcessResult r = runProcess(args, dir_.path(), 60, env_);
    // Noise about resource limits may come first; the address and the pid end the output.
    std::istringstream lines(r.out);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("unix:", 0) == 0) address_ = line;
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
        pid_ = std::stoi(line);
      }
    }
    error_ = r.out;
    if (address_.empty() || pid_ <= 0) return;
    vars_.emplace_back("DBUS_SESSION_BUS_ADDRESS", inRuntimeFolder ? nullptr : address_.c_str());
    for (const std::string& e : env_) {
      const size_t eq = e.find('=');
      vars_.emplace_back(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str());
    }
    for (const char* name : {"XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "SWAYSOCK"}) {
      vars_.emplace_back(name, nullptr);
    }
  }
  ~PrivateSessionBus() {
    vars_.clear();
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  const std::string& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::vector<std::string> env_;
  std::string address_, error_;
  pid_t pid_ = -1;
  std::list<EnvironmentVariable> vars_;
};

}  // namespace kolamo::testing
