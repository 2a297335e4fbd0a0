// The frames of a run's sprite sheet, kept for the JSON atlas written at the end of the run.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/png_offsets.h"
#include "platform/text.h"

namespace kolamo {

struct Composition;

// One placed picture as its map line records it: w or h negative for a copy that stands
// mirrored along that axis.
struct AtlasFrame {
  Text path;
  int32_t x = 0, y = 0, w = 0, h = 0;
  PngOffsets offsets;
};

struct AtlasFrames {
  std::vector<AtlasFrame> frames;  // in the order the pictures were placed
  PngOffsets offsets;              // the current picture's, read for the atlas alone
};

// Records a placed picture when an atlas is wanted (atlas= given); does nothing otherwise.
void recordAtlasFrame(Composition& k, TextView path, int32_t x, int32_t y, int32_t w, int32_t h);

}  // namespace kolamo
