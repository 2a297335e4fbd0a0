// Virtual-canvas values of the current picture, from its PNG oFFs and vpAg chunks.
#pragma once

#include <cstdint>

namespace kolamo {

struct PngOffsets {
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t virtualWidth = 0;
  int32_t virtualHeight = 0;
  bool gotOffs = false;
  bool gotVpag = false;
};

}  // namespace kolamo
