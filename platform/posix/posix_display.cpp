// The display and the desktop on X11: screen size, monitors, window painting, root background.
#include <X11/Xlib.h>

#include "decode/decoded_picture.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/x11_errors.h"
#include "platform/posix/x11_image.h"
#include "platform/posix/x11_monitors.h"
#include "platform/posix/x11_wallpaper.h"

namespace kolamo {

struct PosixPlatform::Display {
  ::Display* x = nullptr;
  bool tried = false;
};

void PosixPlatform::DisplayDeleter::operator()(Display* d) const {
  if (d->x != nullptr) XCloseDisplay(d->x);
  delete d;
}

PosixPlatform::Display& PosixPlatform::display() {
  if (!display_) display_.reset(new Display);
  if (!display_->tried) {
    display_->tried = true;
    installQuietXErrorHandler();
    display_->x = XOpenDisplay(nullptr);  // null when no display is reachable
  }
  return *display_;
}

ScreenSize PosixPlatform::primaryScreenSize() {
  ::Display* x = display().x;
  if (x == nullptr) return {};
  return primaryMonitorSize(x);
}

bool PosixPlatform::enumerateMonitors(const std::function<bool(const MonitorRect&)>& visit) {
  ::Display* x = display().x;
  if (x == nullptr) return false;
  const std::vector<MonitorRect> monitors = listMonitors(x);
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
  const auto id = static_cast<Window>(window);
  XErrorTrap trap(dpy);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(dpy, id, &attributes) == 0 || trap.failed() ||
      attributes.c_class != InputOutput) {
    return false;
  }
  if (!putRgb(dpy, id, attributes.visual, attributes.depth, x, y, w, h, rgb)) return false;
  return !trap.failed();
}

bool PosixPlatform::setWallpaper(TextView path) {
  ::Display* x = display().x;
  if (x == nullptr) return false;
  const std::optional<std::vector<uint8_t>> file = readWholeFile(path, kMaxPictureFileBytes);
  RgbPicture picture;
  if (!file || !parseWallpaperBmp(*file, picture)) return false;
  return publishRootPicture(DisplayString(x), picture);
}

std::unique_ptr<ActiveDesktop> PosixPlatform::openActiveDesktop() { return nullptr; }

}  // namespace kolamo
