// The mosaic map file: one line per placed picture.
#pragma once

#include <cstdint>
#include <string>

#include "decode/png_offsets.h"
#include "platform/text.h"

namespace kolamo {

struct Kolamo;

// Appends "file|x|y|w|h|origw|origh|offx|offy" and CR LF to mapPath (nothing when it is empty).
// When the file cannot be opened, prints "Failed to create map file!\n" and empties mapPath.
void appendMapLine(Kolamo& k, TextView path, int32_t x, int32_t y, int32_t w, int32_t h,
                   const PngOffsets& offsets);

// The bytes of one map line, CR LF included.
std::string mapLineBytes(TextView path, int32_t x, int32_t y, int32_t w, int32_t h,
                         const PngOffsets& offsets);

}  // namespace kolamo
