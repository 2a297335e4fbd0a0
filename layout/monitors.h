// The monitor layout: one part per display monitor, assembled like the virtual desktop.
#pragma once

namespace kolamo {

struct Kolamo;

// Composes each monitor and leaves the composite as the canvas and the overall size as the
// output size. A failed enumeration ends the process at once with -1.
void layoutMonitors(Kolamo& k);

}  // namespace kolamo
