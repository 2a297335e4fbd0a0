// The monitor layout: one part per display monitor, assembled like the virtual desktop.
#pragma once

#include "layout/quadrants.h"

namespace kolamo {

// Composes each monitor with `fillRegion` (inside the quadrants when a quadrant string is set)
// and leaves the composite as the canvas and the overall size as the area size. A failed
// enumeration asks to end at once with -1.
RunStatus layoutMonitors(LayoutContext& ctx, const RegionFiller& fillRegion);

// The enumeration callback: lists `rect` unless a listed monitor has the same top-left corner
// (a mirrored display); false, to stop the enumeration, once nine are listed.
bool collectMonitor(MonitorList& list, const MonitorRect& rect);

}  // namespace kolamo
