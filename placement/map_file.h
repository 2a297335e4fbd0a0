// The mosaic map file: one line per placed picture.
#pragma once

#include <cstdint>
#include <string>

#include "decode/png_offsets.h"
#include "placement/run_stats.h"
#include "placement/settings.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace kolamo {

// Appends "file|x|y|w|h|origw|origh|offx|offy" and CR LF to `lines`, the map of the process so
// far, which the run driver writes to mapPath at the end of each run (nothing when mapPath is
// empty).
void appendMapLine(std::string& lines, TextView mapPath, TextView path, int32_t x, int32_t y,
                   int32_t w, int32_t h, const PngOffsets& offsets);

// With needvpag / needoffs, reports a picture whose vpAg / oFFs chunk was missing from
// `offsets` and counts each as failed; the picture is still drawn or recorded.
void reportMissingChunks(Console& console, const Settings& settings, const PngOffsets& offsets,
                         RunStats& stats);

// The bytes of one map line, CR LF included. Every character U+0000..U+00FF of the path is one
// byte of that value ("&" included), except an "&" that begins "&#x", written "&#x0026;". Any
// other character cannot be one byte and is written as a hexadecimal character reference of its
// code point, at least four digits, upper case: U+20AC as "&#x20AC;", a surrogate pair as one
// reference such as "&#x1F600;", a lone surrogate as its own value (U+DC80..U+DCFF stand for the
// bytes of a file name that was not UTF-8: "&#xDCE9;" for the byte 0xE9). So a line reads back
// into exactly one name.
std::string mapLineBytes(TextView path, int32_t x, int32_t y, int32_t w, int32_t h,
                         const PngOffsets& offsets);

}  // namespace kolamo
