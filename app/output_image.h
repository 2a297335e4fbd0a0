// The output BMP, the fill-buffer dump and the desktop steps at the end of a run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/text.h"

namespace kolamo {

struct Kolamo;
class OutputFile;

// A complete BMP file of bitsPerPixel 24 (RGB source, stored BGR) or 8 (with a 256-entry
// palette), rows stored bottom-up and padded to 4 bytes. `source` holds height rows of `stride`.
std::vector<uint8_t> encodeBmp(const uint8_t* source, int32_t width, int32_t height,
                               int32_t stride, int bitsPerPixel,
                               std::span<const uint8_t> palette);

// The same file as encodeBmp, written to `file` a block of rows at a time; false as soon as a
// write fails.
bool writeBmp(OutputFile& file, const uint8_t* source, int32_t width, int32_t height,
              int32_t stride, int bitsPerPixel, std::span<const uint8_t> palette);

// True when a BMP file of that size and palette can state its own size (under 4 GiB).
bool bmpCanHold(int32_t width, int32_t height, int bitsPerPixel, size_t paletteBytes);
// A BMP output too large for its format fails as a write failure (30) before any work; server
// runs (no output) and PNG outputs pass.
void refuseOversizedOutput(Kolamo& k);

// Writes the canvas to outputPath; on failure ends the process through errorExit (20 or 30).
void writeOutputImage(Kolamo& k);
// Writes the fill buffer to fillBufferPath as an 8-bit BMP; failures only print.
void writeFillBufferImage(Kolamo& k);
// Asks the shell to reload desktop picture items that show the output file.
void refreshActiveDesktop(Kolamo& k);
// True when `path` occurs in `source` at the first occurrence of the path's first character.
bool sourceShowsOutput(TextView source, TextView path);

}  // namespace kolamo
