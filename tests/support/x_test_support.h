// What the tests that run against a private X server share: a scoped environment variable,
// finding a program on PATH, defining RandR monitors with xrandr, and reading root properties.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

// Xlib's None and Bool macros would break the gtest headers, so these come after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace kolamo::testing {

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

}  // namespace kolamo::testing
