// The output picture as a PNG file, for names that end in ".png".
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace kolamo {

class OutputFile;

// True when `path` ends in ".png", letters in any case.
bool hasPngName(TextView path);

// Writes `rgb` (height rows of width * 3 bytes, top-down) to `file` as an 8-bit, non-interlaced
// PNG: RGB, or with `keyAlpha` RGBA in which every (255, 0, 255) pixel gets alpha 0 and all others
// alpha 255. False when libpng refuses the picture or a write to `file` fails.
bool writePng(OutputFile& file, const uint8_t* rgb, int32_t width, int32_t height, bool keyAlpha);

}  // namespace kolamo
