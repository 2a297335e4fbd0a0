// A Wayland compositor's outputs, and where their pixels stand in one picture spanning them all.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kolamo {

struct CompositorOutput {
  std::string name;
  MonitorRect logical;     // in the compositor's layout coordinates (scaled outputs are smaller)
  int32_t pixelWidth = 0;  // the output's own pixels, its rotation applied
  int32_t pixelHeight = 0;
  double scale = 1;  // pixels per layout unit
};

// The outputs' rectangles in pixels, in the outputs' order: each keeps its own pixel size; its
// left edge is its layout distance from the leftmost edge, pushed right past the pixels of every
// output that ends left of it (keeping the layout gap between them), and likewise downwards. So
// outputs at scale 1 keep their layout rectangles (less the top-left corner), and outputs side by
// side at other scales stay side by side, touching where they touch. Empty for no outputs.
std::vector<MonitorRect> pixelLayout(std::span<const CompositorOutput> outputs);

// `pixelLayout` moved so that the first output's top-left corner is at (0, 0), as the primary
// monitor's is on X.
std::vector<MonitorRect> monitorsFromOutputs(std::span<const CompositorOutput> outputs);

// The index of the rectangle in `ours` laid out like `theirs[index]` among `theirs`, once both
// sets are moved to their top-left corner; -1 when none is.
int matchingRect(std::span<const MonitorRect> ours, std::span<const MonitorRect> theirs,
                 size_t index);

}  // namespace kolamo
