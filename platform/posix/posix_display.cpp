// The display and the desktop on X11: screen size, monitors, window painting, root background.
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>

#include "platform/posix/desktop_choice.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/sway_ipc.h"
#include "platform/posix/wayland_outputs.h"
#include "platform/posix/x11_errors.h"
#include "platform/posix/x11_image.h"
#include "platform/posix/x11_monitors.h"
#include "platform/posix/x11_wallpaper.h"

namespace kolamo {
namespace {

// The outputs of the session's compositor: sway's through its socket (named by SWAYSOCK), any
// other's through a Wayland connection; empty when none answers.
std::vector<CompositorOutput> compositorOutputs(const DesktopEnvironment& env) {
  std::vector<CompositorOutput> outputs;
  if (!env.swaySocket.empty() && swayOutputs(env.swaySocket, outputs) && !outputs.empty()) {
    return outputs;
  }
  WaylandSession session;
  if (readWaylandSession(session)) return session.outputs;
  return {};
}

}  // namespace

struct PosixPlatform::Display {
  ::Display* x = nullptr;
  bool tried = false;
  bool lost = false;  // set by Xlib when the server goes away
};

void PosixPlatform::DisplayDeleter::operator()(Display* d) const {
  if (d->x != nullptr) XCloseDisplay(d->x);
  delete d;
}

PosixPlatform::Display& PosixPlatform::display() {
  if (!display_) display_.reset(new Display);
  if (!display_->tried) {
    display_->tried = true;
    display_->x = openDisplayQuietly(nullptr, &display_->lost);  // null when none is reachable
  }
  // A server gone away shows in this round trip, before any query whose reply would be garbage.
  if (display_->x != nullptr && !display_->lost) XSync(display_->x, False);
  if (display_->x != nullptr && display_->lost) {
    XCloseDisplay(display_->x);
    display_->x = nullptr;
  }
  return *display_;
}

// A session whose compositor draws the wallpaper (sway, the layer-shell compositors) takes its
// monitors from the compositor even when an X server runs beside it (Xwayland reports outputs in
// layout units, not pixels); any session without an X display does too.
std::vector<MonitorRect> PosixPlatform::sessionMonitors() {
  const DesktopEnvironment env = readDesktopEnvironment();
  if (compositorDrawsWallpaper(chooseDesktop(env)) || display().x == nullptr) {
    const std::vector<CompositorOutput> outputs = compositorOutputs(env);
    if (!outputs.empty()) return monitorsFromOutputs(outputs);
  }
  ::Display* x = display().x;
  return x != nullptr ? listMonitors(x) : std::vector<MonitorRect>();
}

ScreenSize PosixPlatform::primaryScreenSize() {
  const DesktopEnvironment env = readDesktopEnvironment();
  if (compositorDrawsWallpaper(chooseDesktop(env)) || display().x == nullptr) {
    const std::vector<CompositorOutput> outputs = compositorOutputs(env);
    if (!outputs.empty()) return {outputs[0].pixelWidth, outputs[0].pixelHeight};
  }
  ::Display* x = display().x;
  return x != nullptr ? primaryMonitorSize(x) : ScreenSize();
}

bool PosixPlatform::enumerateMonitors(const std::function<bool(const MonitorRect&)>& visit) {
  const std::vector<MonitorRect> monitors = sessionMonitors();
  for (const MonitorRect& m : monitors) {
    if (!visit(m)) break;  // a stop asked for by the caller is no failure
  }
  return !monitors.empty();
}

OsVersion PosixPlatform::osVersion() { return {6, 2}; }

bool PosixPlatform::paintWindow(int64_t window, int32_t x, int32_t y, int32_t w, int32_t h,
                                const uint8_t* rgb) {
  ::Display* dpy = display().x;
  // Resource ids are 29 bits; anything else names no window.
  if (dpy == nullptr || window <= 0 || window > 0x1FFFFFFF) return false;
  if (w <= 0 || h <= 0 || rgb == nullptr) return false;
  const auto id = static_cast<Window>(window);
  XErrorTrap trap(dpy);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(dpy, id, &attributes) == 0 || trap.failed() ||
      attributes.c_class != InputOutput || !canDrawRgbOn(attributes.visual, attributes.depth)) {
    return false;
  }
  // Only the part inside the window is sent: positions beyond 16 bits would wrap in the request.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t(x) + w, attributes.width);
  const int64_t bottom = std::min<int64_t>(int64_t(y) + h, attributes.height);
  if (left >= right || top >= bottom) return true;  // nothing of it is inside the window
  const size_t rowBytes = size_t(w) * 3;
  const uint8_t* first = rgb + size_t(top - y) * rowBytes + size_t(left - x) * 3;
  if (!putRgb(dpy, id, attributes.visual, attributes.depth, int32_t(left), int32_t(top),
              int32_t(right - left), int32_t(bottom - top), first, rowBytes)) {
    return false;
  }
  return !trap.failed();
}

bool PosixPlatform::setRootPicture(const RgbPicture& picture, std::string& why) {
  ::Display* x = display().x;
  if (x == nullptr) {
    why = "the X display cannot be opened";
    return false;
  }
  if (!publishRootPicture(DisplayString(x), picture)) {
    why = "the X server refused the root pixmap";
    return false;
  }
  return true;
}

std::unique_ptr<ActiveDesktop> PosixPlatform::openActiveDesktop() { return nullptr; }

}  // namespace kolamo
