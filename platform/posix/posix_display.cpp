// The display and the desktop on X11: screen size, monitors, window painting, root background.
#include <X11/Xlib.h>

#include "platform/posix/posix_platform.h"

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
    display_->x = XOpenDisplay(nullptr);  // null when no display is reachable
  }
  return *display_;
}

ScreenSize PosixPlatform::primaryScreenSize() {
  ::Display* x = display().x;
  if (x == nullptr) return {};
  const int screen = DefaultScreen(x);
  return {DisplayWidth(x, screen), DisplayHeight(x, screen)};
}

bool PosixPlatform::enumerateMonitors(const std::function<bool(const MonitorRect&)>&) {
  return false;
}

OsVersion PosixPlatform::osVersion() { return {6, 2}; }

bool PosixPlatform::paintWindow(int64_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {
  return false;
}

bool PosixPlatform::setWallpaper(TextView) { return false; }

std::unique_ptr<ActiveDesktop> PosixPlatform::openActiveDesktop() { return nullptr; }

}  // namespace kolamo
