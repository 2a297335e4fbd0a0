// A private X desktop for the end-to-end tests: Xvfb, RandR monitors set with xrandr, and
// reading back what the program left on the screen.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

// Xlib's None and Bool macros would break the gtest headers, so these come after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "platform/xvfb_session.h"
#include "support/run_process.h"

namespace kolamo::testing {

// Sets or removes DISPLAY for the life of the object; the programs the test starts inherit it.
class DisplayVariable {
 public:
  explicit DisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) saved_ = old;
    if (value != nullptr) {
      ::setenv("DISPLAY", value, 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  ~DisplayVariable() {
    if (saved_) {
      ::setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  DisplayVariable(const DisplayVariable&) = delete;
  DisplayVariable& operator=(const DisplayVariable&) = delete;

 private:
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

// Xvfb with DISPLAY pointing at it and a connection of the test's own.
class XDesktop : public ::testing::Test {
 protected:
  void startDesktop(const std::string& screen) {
    ASSERT_TRUE(xvfb.start(screen)) << xvfb.error();
    variable.emplace(xvfb.display().c_str());
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    root = DefaultRootWindow(x);
  }
  void TearDown() override {
    if (x != nullptr) XCloseDisplay(x);
    xvfb.stop();
    variable.reset();
  }

  // Each entry is "name geometry output" as xrandr --setmonitor takes them.
  void defineMonitors(const std::vector<std::string>& monitors) {
    for (const std::string& m : monitors) {
      std::vector<std::string> args{programOnPath("xrandr"), "--setmonitor"};
      std::istringstream words(m);
      for (std::string word; words >> word;) args.push_back(word);
      const ProcessResult r = runProcess(args, ".", 60);
      ASSERT_EQ(r.exitCode, 0) << m << ": " << r.out;
    }
  }

  // A mapped window of the given size and background, its content on the screen.
  Window mapWindow(int left, int top, unsigned w, unsigned h, unsigned long background) {
    const Window window = XCreateSimpleWindow(x, root, left, top, w, h, 0, 0, background);
    XMapWindow(x, window);
    XSync(x, False);
    return window;
  }

  // The pixmap a root window property names; nothing when it is absent or of another type.
  std::optional<Pixmap> pixmapProperty(const char* name) {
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

  // The pixels of a window or pixmap, read from the server (Xvfb's 24-bit TrueColor layout).
  BmpPicture readDrawable(Drawable d, unsigned w, unsigned h) {
    BmpPicture p;
    XImage* image = XGetImage(x, d, 0, 0, w, h, AllPlanes, ZPixmap);
    if (image == nullptr) return p;
    p.width = int32_t(w);
    p.height = int32_t(h);
    p.pixels.reserve(size_t(w) * h);
    for (unsigned py = 0; py < h; ++py) {
      for (unsigned px = 0; px < w; ++px) {
        const unsigned long v = XGetPixel(image, int(px), int(py));
        p.pixels.push_back({int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)});
      }
    }
    XDestroyImage(image);
    return p;
  }

  XvfbSession xvfb;
  std::optional<DisplayVariable> variable;
  ::Display* x = nullptr;
  Window root = 0;
};

}  // namespace kolamo::testing
