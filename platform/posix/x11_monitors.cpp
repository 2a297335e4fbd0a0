/*
 * Reads the monitor rectangles in screen coordinates along with the index of the primary one, and
 * derives the layout, the primary's size and its place from them. A server without RandR 1.5
 * counts as one monitor covering the whole screen, while a failed or empty query leaves the list
 * empty; listMonitors passes that on, and primaryMonitorRect falls back to the screen.
 */
#include "platform/posix/x11_monitors.h"

#include <X11/extensions/Xrandr.h>

#include "platform/posix/x11_errors.h"

namespace kolamo {
namespace {

bool hasMonitorList(::Display* x) {
  int opcode = 0, eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Asked first without libXrandr, which keeps its per-display record for good when it finds
  // no extension (or no server) there.
  if (!XQueryExtension(x, "RANDR", &opcode, &eventBase, &errorBase)) return false;
  if (!XRRQueryExtension(x, &eventBase, &errorBase)) return false;
  if (!XRRQueryVersion(x, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 5);
}

MonitorRect screenRect(::Display* x) {
  const int screen = DefaultScreen(x);
  return {0, 0, DisplayWidth(x, screen), DisplayHeight(x, screen)};
}

// Screen rectangles and the index of the one that counts as primary.
struct RawMonitors {
  std::vector<MonitorRect> rects;
  size_t primary = 0;
};

RawMonitors queryMonitors(::Display* x) {
  RawMonitors out;
  if (!hasMonitorList(x)) {
    out.rects.push_back(screenRect(x));
    return out;
  }
  XErrorTrap trap(x);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
  // An X error during the query counts as no monitors; the trap has to exist before the request to
  // catch it.
  if (monitors == nullptr || trap.failed()) count = 0;
  bool primaryFound = false;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (m.primary && !primaryFound) {
      primaryFound = true;
      // The index this monitor is about to get. Without a primary it stays 0, the first monitor.
      out.primary = out.rects.size();
    }
    out.rects.push_back({m.x, m.y, m.x + m.width, m.y + m.height});
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  return out;
}

}  // namespace

std::vector<MonitorRect> listMonitors(::Display* x) {
  RawMonitors raw = queryMonitors(x);
  if (raw.rects.empty()) return {};
  // A copy, as the loop also moves the primary itself. With the primary at left = 1920, a monitor
  // at 0 ends up at -1920.
  const MonitorRect base = raw.rects[raw.primary];
  for (MonitorRect& r : raw.rects) {
    r = {r.left - base.left, r.top - base.top, r.right - base.left, r.bottom - base.top};
  }
  return raw.rects;
}

ScreenSize primaryMonitorSize(::Display* x) {
  const MonitorRect r = primaryMonitorRect(x);
  return {r.right - r.left, r.bottom - r.top};
}

MonitorRect primaryMonitorRect(::Display* x) {
  const RawMonitors raw = queryMonitors(x);
  return raw.rects.empty() ? screenRect(x) : raw.rects[raw.primary];
}

}  // namespace kolamo
