// What the tests against a private X server share: Xvfb on a display number it picks itself,
// ended with the object; a fixture with DISPLAY pointing at it and a connection of the test's
// own; a scoped environment variable; RandR monitors set with xrandr; reading root properties and
// pixels back from the server.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib's None and Bool macros would break the gtest headers, so these come after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdlib>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/posix/spawn.h"
#include "support/run_process.h"

extern char** environ;

// Skips the current test, saying why, on a machine without Xvfb. Use it in a test body or SetUp.
#define KOLAMO_SKIP_WITHOUT_XVFB()                                                            \
  if (!::kolamo::testing::XvfbSession::installed())                                           \
  GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): this test needs a private X " \
                  "server"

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
    SpawnRequest request;
    request.args = args;
    request.searchPath = true;
    pid_ = spawnProcess(request);
    ::close(fds[1]);
    if (pid_ < 0) {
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

  // Ends the server, if it runs; one that has not ended 10 s after SIGTERM is killed.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < 10000; waited += 10) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) {
        pid_ = -1;
        return;
      }
      ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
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

// Sets or removes an environment variable for the life of the object; programs the test starts
// inherit it.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The full path of `name` in a folder of PATH, as the process runner wants it.
inline std::string programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// Defines RandR monitors; each entry is "name geometry outputs" as xrandr --setmonitor takes them.
inline void defineMonitors(const std::vector<std::string>& monitors,
                           const std::vector<std::string>& extraEnv = {}) {
  for (const std::string& m : monitors) {
    std::vector<std::string> args{programOnPath("xrandr"), "--setmonitor"};
    std::istringstream words(m);
    for (std::string word; words >> word;) args.push_back(word);
    const ProcessResult r = runProcess(args, ".", 60, extraEnv);
    ASSERT_EQ(r.exitCode, 0) << m << ": " << r.out;
  }
}

// The pixmap a root window property names; nothing when it is absent or of another type.
inline std::optional<Pixmap> rootPixmapProperty(Display* x, Window root, const char* name) {
  const Atom atom = XInternAtom(x, name, True);
  if (atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Pixmap> out;
  if (XGetWindowProperty(x, root, atom, 0, 1, False, AnyPropertyType, &type, &format, &items,
                         &after, &data) == Success &&
      type == XA_PIXMAP && format == 32 && items == 1) {
    out = *reinterpret_cast<Pixmap*>(data);
  }
  if (data != nullptr) XFree(data);
  return out;
}

// A mapped window of class `windowClass` (WM_CLASS) typed as a desktop window
// (_NET_WM_WINDOW_TYPE_DESKTOP), owned by `pid` (_NET_WM_PID) when given: what a file manager's
// desktop shows. It lasts as long as the connection `x`.
inline Window showDesktopWindow(::Display* x, const char* windowClass, int left, int top,
                                unsigned w, unsigned h, pid_t pid = 0) {
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), left, top, w, h, 0, 0, 0);
  std::string name = windowClass, cls = windowClass;
  XClassHint hint{name.data(), cls.data()};
  XSetClassHint(x, window, &hint);
  const Atom desktop = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  XChangeProperty(x, window, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
  if (pid > 0) {
    const unsigned long value = unsigned(pid);
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
  }
  XMapWindow(x, window);
  XSync(x, False);
  return window;
}

// Xvfb with DISPLAY pointing at it and a connection of the test's own. SetUp skips without
// Xvfb; a derived SetUp returns when IsSkipped() and then calls startDesktop.
class XDesktop : public ::testing::Test {
 protected:
  void SetUp() override { KOLAMO_SKIP_WITHOUT_XVFB(); }
  void startDesktop(const std::string& screen) {
    ASSERT_TRUE(xvfb.start(screen)) << xvfb.error();
    variable.emplace("DISPLAY", xvfb.display().c_str());
    // The session names no desktop: the X root is where the wallpaper goes unless a test says.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "SWAYSOCK"}) {
      session.emplace_back(name, nullptr);
    }
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    root = DefaultRootWindow(x);
  }
  void TearDown() override {
    if (x != nullptr) XCloseDisplay(x);
    xvfb.stop();
    variable.reset();
    session.clear();
  }

  void defineMonitors(const std::vector<std::string>& monitors) {
    testing::defineMonitors(monitors, {xvfb.environmentEntry()});
  }

  // A mapped window of the given size and background, its content on the screen.
  Window mapWindow(int left, int top, unsigned w, unsigned h, unsigned long background) {
    const Window window = XCreateSimpleWindow(x, root, left, top, w, h, 0, 0, background);
    XMapWindow(x, window);
    XSync(x, False);
    return window;
  }

  std::optional<Pixmap> pixmapProperty(const char* name) {
    return rootPixmapProperty(x, root, name);
  }

  // The pixels of a window or pixmap, read from the server (Xvfb's 24-bit TrueColor layout).
  RgbPicture readDrawable(Drawable d, unsigned w, unsigned h) {
    RgbPicture p;
    XImage* image = XGetImage(x, d, 0, 0, w, h, AllPlanes, ZPixmap);
    if (image == nullptr) return p;
    p.width = int32_t(w);
    p.height = int32_t(h);
    p.rgb.reserve(size_t(w) * h * 3);
    for (unsigned py = 0; py < h; ++py) {
      for (unsigned px = 0; px < w; ++px) {
        const unsigned long v = XGetPixel(image, int(px), int(py));
        p.rgb.insert(p.rgb.end(),
                     {uint8_t((v >> 16) & 255), uint8_t((v >> 8) & 255), uint8_t(v & 255)});
      }
    }
    XDestroyImage(image);
    return p;
  }

  XvfbSession xvfb;
  std::optional<EnvironmentVariable> variable;
  std::list<EnvironmentVariable> session;
  ::Display* x = nullptr;
  Window root = 0;
};

}  // namespace kolamo::testing
