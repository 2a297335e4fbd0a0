// The frames of a run's sprite sheet, kept for the JSON atlas written at the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/png_offsets.h"
#include "placement/settings.h"
#include "platform/text.h"

namespace kolamo {

// One placed picture as its map line records it: w or h negative for a copy that stands
// mirrored along that axis. The frame's key is the path from keyStart on: the part below the
// folder the scan found it under.
struct AtlasFrame {
  Text path;
  int32_t x = 0, y = 0, w = 0, h = 0;
  PngOffsets offsets;
  size_t keyStart = 0;
};

struct AtlasFrames {
  std::vector<AtlasFrame> frames;  // in the order the pictures were placed
  // The current picture's chunk values, read for the atlas alone, and where its key begins.
  PngOffsets offsets;
  size_t keyStart = 0;
};

// Records a placed picture, with atlas.offsets and atlas.keyStart, when an atlas is wanted
// (atlas= given); does nothing otherwise. The atlas describes the written picture, so x and y
// are where the picture stands there: in a monitors run that is the composite, where the
// monitor's canvas stands at the monitor's offset.
void recordAtlasFrame(AtlasFrames& atlas, const Settings& settings, TextView path, int32_t x,
                      int32_t y, int32_t w, int32_t h);

}  // namespace kolamo
