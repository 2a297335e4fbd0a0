// What the placement loop turns on or off as it goes, apart from the options it starts from.
#pragma once

#include <cstdint>

#include "placement/settings.h"

namespace kolamo {

// Started from the options at the process's first region and kept for the rest of the process:
// later regions (quadrants, monitors, pages) and a server's later runs see what earlier ones
// changed, so the spacing mode, once over, stays over, and a mosaic ended by maxerr= (or, outside
// a server, by the list running out) places one picture per region from then on.
struct LoopState {
  bool started = false;
  bool vexaSpacing = false;  // the spacing mode's order is still followed
  bool mosaic = false;       // each region keeps placing until it is full
  // The least free space a picture asks for: the mosaic minimums, 0 for a picture alone in its
  // region, and under noscale the size of the picture being placed.
  int32_t minMosaicWidth = 0;
  int32_t minMosaicHeight = 0;
};

// Takes the options' values the first time only.
inline void startLoopState(const Settings& s, LoopState& loop) {
  if (loop.started) return;
  loop = {true, s.vexaSpacing, s.mosaic, s.minMosaicWidth, s.minMosaicHeight};
}

}  // namespace kolamo
