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
  // The chunks' unit bytes (read for the atlas only): 0 is pixels; kUnknownUnit when the chunk
  // is too short to hold one.
  uint8_t offsUnit = 0;
  uint8_t vpagUnit = 0;
};

constexpr uint8_t kUnknownUnit = 0xFF;

}  // namespace kolamo
