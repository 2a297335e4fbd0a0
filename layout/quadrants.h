// Quadrant strings: the area divided into weighted columns or rows, each filled on its own.
#pragma once

#include "platform/text.h"

namespace kolamo {

struct Kolamo;

enum class QuadrantOrientation { horizontal, vertical };

// Lays out k.settings.hQuadrants or vQuadrants over the current output size and runs the
// placement loop once per quadrant. A bad string ends the process through errorExit (5 or 6).
void layoutQuadrants(Kolamo& k, QuadrantOrientation orientation);

}  // namespace kolamo
