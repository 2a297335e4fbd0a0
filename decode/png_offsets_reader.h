// Reading the oFFs and vpAg chunks of a PNG file into the current picture's offsets.
#pragma once

#include "decode/png_offsets.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace kolamo {

// Walks the chunk list of the file at `path` and fills `offsets` (which the caller has reset),
// printing "Got oFFs chunk\n" / "Got vpAg chunk\n". Does nothing when mapPath is empty.
void readPngOffsets(Platform& platform, Console& console, TextView mapPath, TextView path,
                    PngOffsets& offsets);

// The same walk, printing nothing and reading whether or not a map file is configured; it also
// reads the chunks' unit bytes.
void readPngOffsetsQuietly(Platform& platform, TextView path, PngOffsets& offsets);

}  // namespace kolamo
