/*
 * Composes each monitor as a picture of its own and joins the pictures into one composite the size
 * of the rectangle around all monitors. The monitor list is completed first, because the overall
 * rectangle and the image offsets are worked out from it before any composing starts. Each monitor
 * then borrows the context's canvas, fill buffer and area size, and gives the first two back empty
 * for the next. Only after the last monitor does the composite become the context's canvas.
 */
#include "layout/monitors.h"

#include <algorithm>
#include <limits>

#include "layout/monitor_composite.h"

namespace kolamo {
namespace {

// The virtual desktop as the monitors cover it, and where its pictures go in the composite.
struct DesktopLayout {
  // Kept in 64 bits so that right - left cannot overflow for far-apart 32-bit corners.
  int64_t left = 0, top = 0, right = 0, bottom = 0;  // the overall rectangle
  int32_t originX = 0, originY = 0;                  // the desktop origin
  int32_t imageOffsetX = 0, imageOffsetY = 0;
  int64_t width() const { return right - left; }
  int64_t height() const { return bottom - top; }
};

// Needs a non-empty list, or the extreme starting values would remain. Monitors spanning x
// -1920..0 and 0..2560 give left -1920, width 4480 and originX -1920; the origin is never above 0.
DesktopLayout overallRectangle(const MonitorList& list) {
  DesktopLayout d;
  d.left = d.top = std::numeric_limits<int64_t>::max();
  d.right = d.bottom = std::numeric_limits<int64_t>::min();
  for (const MonitorRect& r : list.rects) {
    d.left = std::min<int64_t>(d.left, r.left);
    d.top = std::min<int64_t>(d.top, r.top);
    d.right = std::max<int64_t>(d.right, r.right);
    d.bottom = std::max<int64_t>(d.bottom, r.bottom);
  }
  d.originX = static_cast<int32_t>(std::min<int64_t>(0, d.left));
  d.originY = static_cast<int32_t>(std::min<int64_t>(0, d.top));
  return d;
}

// From Windows 8 on a wallpaper is laid out from the desktop's top-left corner, before that
// from the primary monitor's.
void applyWindowsVersion(LayoutContext& k, DesktopLayout& d) {
  const OsVersion v = k.platform.osVersion();
  // Version 6.1 keeps offsets of 0, so in a 4480 wide composite a monitor at x -1920 wraps round
  // to column 2560; from 6.2 on it starts at column 0.
  if ((v.major == 6 && v.minor >= 2) || v.major > 6) {
    d.imageOffsetX = d.originX;
    d.imageOffsetY = d.originY;
    k.console.print(u"* Detected Win8 or above, adjusting image offset to left edge %d,%d\n",
                    {d.originX, d.originY});
  }
}

// Composes monitor `index` and copies it into the composite; an ending status stops the layout.
RunStatus composeMonitor(LayoutContext& k, const RegionFiller& fillRegion, int index,
                         const DesktopLayout& d, Canvas& composite) {
  const MonitorRect r = k.monitors.rects[static_cast<size_t>(index)];
  const AreaSize area{r.right - r.left, r.bottom - r.top};
  // From here k.area() returns this monitor's size, which the quadrant layout divides.
  k.monitorArea = area;
  k.monitorOffsetX = r.left - d.originX;
  k.monitorOffsetY = r.top - d.originY;
  k.console.print(u"\n---\nProcessing monitor %d %dx%d at %d,%d\n---\n",
                  {index, area.width, area.height, r.left, r.top});
  RunStatus status;
  // The horizontal string wins when both are set.
  if (k.hQuadrants) {
    status = layoutQuadrants(k, QuadrantOrientation::horizontal, fillRegion);
  } else if (k.vQuadrants) {
    status = layoutQuadrants(k, QuadrantOrientation::vertical, fillRegion);
  } else {
    status = fillRegion();
  }
  if (status.ending()) return status;
  if (k.canvas.exists()) {
    copyMonitorIntoComposite(k.canvas, composite, r.left, r.top, d.imageOffsetX, d.imageOffsetY);
    // The quadrant layout creates a canvas or fill buffer only when absent, so one left over would
    // keep this monitor's size for the next.
    k.canvas.release();
  } else {
    k.console.print(u"Warning! No images at all for monitor %d\n", {index});
  }
  k.fill.release();
  return RunStatus::proceed();
}

}  // namespace

bool collectMonitor(MonitorList& list, const MonitorRect& rect) {
  // Tested before the duplicate check, so a full list refuses even a mirrored display.
  if (list.rects.size() >= static_cast<size_t>(MonitorList::kMaxMonitors)) return false;
  for (const MonitorRect& m : list.rects) {
    if (m.left == rect.left && m.top == rect.top) return true;
  }
  list.rects.push_back(rect);
  return true;
}

RunStatus layoutMonitors(LayoutContext& k, const RegionFiller& fillRegion) {
  const auto collect = [&k](const MonitorRect& r) { return collectMonitor(k.monitors, r); };
  bool listed = true;
  if (k.givenMonitors.empty()) {
    listed = k.platform.enumerateMonitors(collect);
  } else {
    // Stopping at the limit leaves `listed` true: the monitors collected so far are used.
    for (const MonitorRect& r : k.givenMonitors) {
      if (!collect(r)) break;
    }
  }
  if (!listed || k.monitors.rects.empty()) {
    k.console.print(u"Failed to enumerate monitors\n");
    return RunStatus::abortNow(ExitCode::aborted);
  }
  DesktopLayout d = overallRectangle(k.monitors);
  const int64_t width = d.width();
  const int64_t height = d.height();
  k.console.print(u"\nDetected %d monitors, with overall size of %d x %d\n\n",
                  {static_cast<int>(k.monitors.rects.size()), width, height});
  Canvas composite;
  // The range is checked before the casts, which would otherwise cut the size short.
  if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max() ||
      !createCanvas(composite, static_cast<int32_t>(width), static_cast<int32_t>(height))) {
    return RunStatus::outOfMemory("monitor composite", canvasRequestBytes(width, height));
  }
  applyWindowsVersion(k, d);
  k.monitors.imageOffsetX = d.imageOffsetX;
  k.monitors.imageOffsetY = d.imageOffsetY;
  for (int i = 0; i < static_cast<int>(k.monitors.rects.size()); ++i) {
    if (k.enterMonitor) k.enterMonitor(i);
    const RunStatus status = composeMonitor(k, fillRegion, i, d, composite);
    if (status.ending()) {
      // An early end also resets the current monitor; the unfinished composite is dropped.
      if (k.enterMonitor) k.enterMonitor(-1);
      return status;
    }
  }
  if (k.enterMonitor) k.enterMonitor(-1);
  k.canvas = std::move(composite);
  k.monitorArea =
      AreaSize{static_cast<int32_t>(k.canvas.width), static_cast<int32_t>(k.canvas.height)};
  return RunStatus::proceed();
}

}  // namespace kolamo
