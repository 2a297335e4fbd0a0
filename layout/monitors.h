// The monitor layout: one part per display monitor, assembled like the virtual desktop.
#pragma once

#include "layout/quadrants.h"

namespace kolamo {

struct Kolamo;
struct MonitorList;
struct MonitorRect;

// Composes each monitor and leaves the composite as the canvas and the overall size as the
// output size. A failed enumeration ends the process at once with -1.
void layoutMonitors(Kolamo& k);

// The same with `fillRegion` in place of the placement loop (inside the quadrants too).
void layoutMonitors(Kolamo& k, const RegionFiller& fillRegion);

// The enumeration callback: lists `rect` unless a listed monitor has the same top-left corner
// (a mirrored display); false, to stop the enumeration, once nine are listed.
bool collectMonitor(MonitorList& list, const MonitorRect& rect);

}  // namespace kolamo
