// Quadrant strings: the area divided into weighted columns or rows, each filled on its own.
#pragma once

#include <functional>

#include "platform/text.h"

namespace kolamo {

struct Kolamo;

enum class QuadrantOrientation { horizontal, vertical };

// What fills one region once the layout has set it up: the placement loop in the program.
using RegionFiller = std::function<void(Kolamo&)>;

// Lays out k.settings.hQuadrants or vQuadrants over the current output size and runs the
// placement loop once per quadrant. A bad string ends the process through errorExit (5 or 6).
void layoutQuadrants(Kolamo& k, QuadrantOrientation orientation);

// The same with `fillRegion` in place of the placement loop.
void layoutQuadrants(Kolamo& k, QuadrantOrientation orientation, const RegionFiller& fillRegion);

}  // namespace kolamo
