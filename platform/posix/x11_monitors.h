// The monitors of an X screen, as RandR 1.5 lists them.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/platform.h"

namespace kolamo {

// The monitors in the order RandR reports them, moved so that the primary one (else the first)
// has its top-left corner at (0, 0); the whole screen as the one monitor when the server lacks
// RandR 1.5; empty when RandR reports none.
std::vector<MonitorRect> listMonitors(::Display* x);

// The primary monitor's size (else the first monitor's, else the screen's).
ScreenSize primaryMonitorSize(::Display* x);

// The primary monitor (else the first, else the whole screen) in screen coordinates.
MonitorRect primaryMonitorRect(::Display* x);

}  // namespace kolamo
