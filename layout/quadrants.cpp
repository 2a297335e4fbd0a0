#include "layout/quadrants.h"

#include "app/state.h"

namespace kolamo {

void layoutQuadrants(Kolamo&, QuadrantOrientation) {}

}  // namespace kolamo
