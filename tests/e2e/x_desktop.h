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
#include "support/x_test_support.h"

namespace kolamo::testing {

// Xvfb with DISPLAY pointing at it and a connection of the test's own.
class XDesktop : public ::testing::Test {
 protected:
  void SetUp() override { KOLAMO_SKIP_WITHOUT_XVFB(); }
  void startDesktop(const std::string& screen) {
    ASSERT_TRUE(xvfb.start(screen)) << xvfb.error();
    variable.emplace("DISPLAY", xvfb.display().c_str());
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    root = DefaultRootWindow(x);
  }
  void TearDown() override {
    if (x != nullptr) XCloseDisplay(x);
    xvfb.stop();
    variable.reset();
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
  std::optional<EnvironmentVariable> variable;
  ::Display* x = nullptr;
  Window root = 0;
};

}  // namespace kolamo::testing
