// Quadrant strings: the area divided into weighted columns or rows, each filled on its own.
#pragma once

#include "layout/layout_context.h"

namespace kolamo {

enum class QuadrantOrientation { horizontal, vertical };

// Lays out ctx.hQuadrants or vQuadrants over the current area and runs `fillRegion` once per
// quadrant. A bad string asks for setExitStatus with 5 or 6; a canvas or fill buffer that cannot be
// had is reported as out of memory; a filler's ending status is passed on.
RunStatus layoutQuadrants(LayoutContext& ctx, QuadrantOrientation orientation,
                          const RegionFiller& fillRegion);

}  // namespace kolamo
