// Every option value with its default. Filled once by parseCommandLine and never reset.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace kolamo {

// The layout of the atlas file (frameformat=): TexturePacker's JSON hash or array, the libGDX /
// Spine text atlas, or a CSS sprite sheet.
enum class FrameFormat { hash, array, libgdx, css };

struct Settings {
  Text outputPath;
  bool outputPathGiven = false;  // outfile= was given: the default output is never looked for
  Text fillBufferPath;
  Text mapPath;
  Text atlasPath;  // atlas=: the JSON atlas of the sheet; empty for none
  FrameFormat frameFormat = FrameFormat::hash;
  std::optional<Text> hQuadrants;  // present (possibly empty) once hquadrants= was given
  std::optional<Text> vQuadrants;

  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t minInputWidth = 0;
  int32_t minInputHeight = 0;
  int32_t minMosaicWidth = 160;
  int32_t minMosaicHeight = 120;
  int32_t maxMosaicWidth = 999999;
  int32_t maxMosaicHeight = 999999;
  int32_t maxScale = 99999;  // -1: pictures are not scaled (noscale)
  int32_t minScale = 0;
  int32_t maxErrors = 6;
  int32_t fileDelayMs = 0;
  int64_t targetWindow = 0;
  uint32_t backgroundColour = 0;  // 0x00RRGGBB; bit 31: take it from the run's first picture
  int32_t captionMode = 0;        // bit 0 filename, bit 1 alwaysfilename

  bool mosaic = false;
  bool stretchLast = false;
  bool randomFill = false;
  bool sequential = false;
  bool firstFill = false;
  bool noDupes = false;
  bool checkFlip = false;
  bool force43 = false;
  bool randomSize = false;
  bool randomQuads = false;
  bool skipBlank = false;
  bool firstFile = false;
  bool pinkAlpha = false;
  bool vexaSpacing = false;
  bool stopOnError = false;
  bool biggestFirst = false;
  bool smallestFirst = false;
  bool bigXFirst = false;
  bool smallXFirst = false;
  bool bigYFirst = false;
  bool smallYFirst = false;
  bool monitors = false;
  bool needOffs = false;
  bool needVpag = false;
  bool yesIMeanIt = false;
  bool serverMode = false;
  bool returnCount = false;
  bool returnFailed = false;
  bool requireColour = false;
  bool setWallpaper = false;

  bool noScale() const { return maxScale == -1; }
};

}  // namespace kolamo
