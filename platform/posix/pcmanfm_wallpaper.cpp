/*
 * Detects a file manager's desktop by scanning X windows, changes its wallpaper by running the
 * program, and reads or edits the configuration files where the choice is kept. The window scan
 * yields the process id from which the profile name is read out of /proc. The program is run as a
 * child with a time limit, while the configuration functions work on plain lines of text and need
 * neither X nor a running desktop. Failures come back as false with a reason, or as an empty or
 * default value.
 */
#include "platform/posix/pcmanfm_wallpaper.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/posix/x11_errors.h"
#include "platform/posix/x11_monitors.h"

extern char** environ;

namespace kolamo {
namespace {

constexpr int kProgramWaitMs = 10000;
constexpr int kEndWaitMs = 1000;  // between SIGTERM and SIGKILL for a program that hangs

std::string windowClass(::Display* x, Window w) {
  XClassHint hint{nullptr, nullptr};
  // Xlib allocates the two strings separately, so the class is copied first and then each one is
  // freed.
  if (XGetClassHint(x, w, &hint) == 0) return {};
  std::string name = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return name;
}

// The 32-bit items of a window property; empty when it is missing or of another format.
std::vector<unsigned long> longProperty(::Display* x, Window w, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The type is compared as well because a property of another type is reported as a success
  // without items. Xlib hands out 32-bit items as unsigned long, whatever the width of that type,
  // so the cast below fits on 64-bit systems too. At most 64 items are read.
  if (XGetWindowProperty(x, w, name, 0, 64, False, type, &actual, &format, &items, &after, &data) ==
          Success &&
      actual == type && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + items);
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::vector<Window> childrenOf(::Display* x, Window w) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (XQueryTree(x, w, &root, &parent, &children, &count) != 0 && children != nullptr) {
    out.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return out;
}

// Holds the display, the wanted class and the atoms, so that the atoms are looked up once for the
// whole scan and not for each window.
struct DesktopWindowTest {
  ::Display* x;
  std::string wanted;
  Atom type, desktopType, pidAtom;

  // Whether `w` is a mapped desktop window of the wanted class; `pid` filled from it.
  bool matches(Window w, pid_t& pid) const {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, w, &attributes) == 0 || attributes.map_state == IsUnmapped) {
      return false;
    }
    if (windowClass(x, w) != wanted) return false;
    bool desktop = false;
    // The property may list several types in order of preference; one of them being the desktop
    // type is enough.
    for (const unsigned long t : longProperty(x, w, type, XA_ATOM)) desktop |= t == desktopType;
    if (!desktop) return false;
    const std::vector<unsigned long> pids = longProperty(x, w, pidAtom, XA_CARDINAL);
    // The first matching window that names a process decides; later windows leave `pid` as it is.
    if (!pids.empty() && pid == 0) pid = pid_t(pids[0]);
    return true;
  }
};

bool fail(std::string& why, const std::string& text) {
  why = text;
  return false;
}

}  // namespace

bool findFileManagerDesktop(const std::string& wanted, FileManagerDesktop& found,
                            std::string& why) {
  installQuietXErrorHandler();
  // Its address goes to the connection, so it can turn true during a later X call; the loops below
  // test it to stop asking a server that is gone.
  bool lost = false;
  ::Display* x = openDisplayQuietly(nullptr, &lost);
  if (x == nullptr) return fail(why, "the X display cannot be opened");
  const Window root = DefaultRootWindow(x);
  const DesktopWindowTest test{x, wanted, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False),
                               XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False),
                               XInternAtom(x, "_NET_WM_PID", False)};
  // Cleared before the scan because the windows are counted up from zero and `matches` fills the
  // pid only while it is 0.
  found = {};
  {
    XErrorTrap trap(x);  // windows may go while they are looked at
    // A window manager may have put the program's window into a frame of its own.
    for (const Window top : childrenOf(x, root)) {
      if (lost) break;
      if (test.matches(top, found.pid)) {
        // A match at the top level is not searched further, so a window is counted once; otherwise
        // its direct children are looked at, and nothing deeper.
        ++found.windows;
        continue;
      }
      for (const Window inner : childrenOf(x, top)) {
        if (!lost && test.matches(inner, found.pid)) ++found.windows;
      }
    }
    const int screen = DefaultScreen(x);
    found.screenWidth = DisplayWidth(x, screen);
    found.screenHeight = DisplayHeight(x, screen);
    found.primary = primaryMonitorRect(x);
    trap.failed();
  }
  XCloseDisplay(x);
  // Tested before the window count: a connection lost halfway may have left a partial count, which
  // must not pass for a result.
  if (lost) return fail(why, "the X display cannot be opened");
  if (found.windows == 0) return fail(why, "its desktop is not running");
  return true;
}

std::string fileManagerProfile(pid_t pid) {
  if (pid <= 0) return "default";
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  // The arguments in cmdline are separated by zero bytes. A process that has ended or cannot be
  // read gives no arguments, and the function falls through to "default".
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  // Starts at 1 to skip the program's own name. The first option with a nonempty name wins;
  // "--profile=" has 10 characters, so "--profile=LXDE" gives "LXDE".
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--profile" || a == "-p") && i + 1 < args.size() && !args[i + 1].empty()) {
      return args[i + 1];
    }
    if (a.rfind("--profile=", 0) == 0 && a.size() > 10) return a.substr(10);
  }
  return "default";
}

std::string userConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative path is passed over as if the variable were not set, and the home folder is tried
  // instead.
  if (config != nullptr && *config == '/') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config";
  return {};
}

namespace {

// Waits up to `ms` for `pid`; true when it ended, its status in `status`.
bool reaped(pid_t pid, int ms, int& status) {
  // Polls every 10 ms, with a first look before any sleep: for 1000 ms that makes up to 101 looks.
  // The sleeps are counted, not a clock, so the real wait can be somewhat longer.
  for (int waited = 0; waited <= ms; waited += 10) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;  // nothing left to wait for
    timespec pause{0, 10 * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace

bool runWallpaperProgram(const std::string& program, const std::string& file,
                         const std::string& mode, std::string& why) {
  std::vector<std::string> args{program, "--set-wallpaper=" + file, "--wallpaper-mode=" + mode};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay alive and unchanged until the
  // program has been spawned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that whatever it starts can be ended with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid, which is why the kills below can
  // address the group as -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int started =
      posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself; after a failure there is no child to wait for.
  if (started != 0) return fail(why, program + " cannot be run");
  int status = 0;
  if (reaped(pid, kProgramWaitMs, status)) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    return fail(why, program + " failed");
  }
  ::kill(-pid, SIGTERM);
  // SIGTERM gives the program up to a second to end by itself before the group is killed.
  if (!reaped(pid, kEndWaitMs, status)) {
    ::kill(-pid, SIGKILL);
    // This wait has no limit, since SIGKILL cannot be caught or ignored; it only goes round again
    // when a signal interrupts it. Without it the child would stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::kill(-pid, SIGKILL);  // what it started and left behind in its group
  return fail(why, program + " did not finish in 10 s and was ended");
}

bool writeDesktopItemsWallpaper(const std::string& path, const std::string& file,
                                const std::string& mode) {
  std::vector<std::string> lines;
  {
    // A missing file simply gives no lines; the new section then becomes the whole content.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const std::vector<std::string> ours{"wallpaper_mode=" + mode, "wallpaper_common=1",
                                      "wallpaper=" + file};
  // The equals sign is part of each prefix, so only these exact keys are replaced and other keys
  // that begin with "wallpaper" stay.
  auto ourKey = [](const std::string& line) {
    for (const char* key : {"wallpaper_mode=", "wallpaper_common=", "wallpaper="}) {
      if (line.rfind(key, 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> out;
  bool inDesktop = false, placed = false;
  // The new keys go directly below the first "[*]" header and the old ones are dropped. For
  // example "[*]", "wallpaper=/a.png", "show_trash=1" becomes "[*]", the three new lines,
  // "show_trash=1". The same keys in other sections are kept.
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '[') {
      inDesktop = line == "[*]";
      out.push_back(line);
      if (inDesktop && !placed) {
        out.insert(out.end(), ours.begin(), ours.end());
        placed = true;
      }
      continue;
    }
    if (inDesktop && ourKey(line)) continue;
    out.push_back(line);
  }
  // Without a "[*]" section one is put at the top, with an empty line between it and what was
  // there.
  if (!placed) {
    std::vector<std::string> head{"[*]"};
    head.insert(head.end(), ours.begin(), ours.end());
    if (!out.empty()) head.emplace_back();
    out.insert(out.begin(), head.begin(), head.end());
  }
  // The temporary lies in the same folder so that the rename stays within one file system and
  // replaces the old file in one step.
  const std::string temporary = path + ".kolamo-new";
  {
    std::ofstream write(temporary, std::ios::trunc);
    for (const std::string& line : out) write << line << '\n';
    // Flushed before the check so that a late error, such as a full disk, shows while the old file
    // is still untouched.
    write.flush();
    if (!write) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

namespace {

// Writes one to four bytes by the size of the code point: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9
// (0x80 | 0x29).
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char letterEscape(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return c;  // \" \' \? \\ and anything else stand for themselves
  }
}

}  // namespace

std::string decodeIniValue(const std::string& raw) {
  size_t begin = raw.find_first_not_of(" \t");
  size_t end = raw.find_last_not_of(" \t");
  if (begin == std::string::npos) return {};
  std::string out;
  uint32_t high = 0;  // a UTF-16 high surrogate waiting for its partner
  // Takes one UTF-16 unit from a numeric escape and holds a high surrogate back until the next
  // one. For \xd83d\xde00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as a single
  // code point.
  auto codeUnit = [&](uint32_t unit) {
    if (unit >= 0xD800 && unit < 0xDC00) {
      high = unit;
      return;
    }
    if (unit >= 0xDC00 && unit < 0xE000 && high != 0) {
      appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
    } else {
      appendUtf8(out, unit);
    }
    high = 0;
  };
  for (size_t i = begin; i <= end; ++i) {
    const char c = raw[i];
    if (c == '"') continue;  // the quotes only keep ; , and spaces inside the value
    // A backslash that is the last character has nothing to escape and is copied as it stands.
    if (c != '\\' || i == end) {
      // An ordinary character ends the wait for a partner, so a later low surrogate is not joined
      // to a high one from before it.
      high = 0;
      out += c;
      continue;
    }
    const char e = raw[++i];
    if (e == 'x') {
      // Reads as many hex digits as follow, not a fixed four: "\xe9t" gives 0xE9 and stops at the
      // t.
      uint32_t unit = 0;
      while (i < end && hexValue(raw[i + 1]) >= 0) unit = unit * 16 + uint32_t(hexValue(raw[++i]));
      codeUnit(unit & 0xFFFF);
    } else if (e >= '0' && e <= '7') {
      // Octal works the same way: \101 is 1 * 64 + 0 * 8 + 1 = 65, the letter A.
      uint32_t unit = uint32_t(e - '0');
      while (i < end && raw[i + 1] >= '0' && raw[i + 1] <= '7') unit = unit * 8 + (raw[++i] - '0');
      codeUnit(unit & 0xFFFF);
    } else {
      high = 0;
      out += letterEscape(e);
    }
  }
  return out;
}

std::string settingsWallpaper(const std::string& settingsPath) {
  std::ifstream in(settingsPath);
  bool inDesktop = false;
  for (std::string line; std::getline(in, line);) {
    // Without this a file with CRLF line ends would never match the "[Desktop]" header.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inDesktop = line == "[Desktop]";
      continue;
    }
    if (inDesktop && line.rfind("Wallpaper=", 0) == 0) return decodeIniValue(line.substr(10));
  }
  return {};
}

}  // namespace kolamo
