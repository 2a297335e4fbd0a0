// The output image and the fill-buffer dump at the end of a run.
#pragma once

#include <cstdint>

#include "layout/fill_buffer.h"
#include "layout/layout_context.h"
#include "placement/settings.h"

namespace kolamo {

struct Kolamo;

// The size the sheet is written at: the output's (`output`, the area composed); with shrink the
// marked part of the fill buffer from the top-left corner (the output's when nothing is marked);
// with pot each side rounded up to a power of two, the part beyond the canvas in the background
// colour.
struct SheetSize {
  int32_t width = 0, height = 0;
};
SheetSize writtenSheetSize(const Settings& s, const AreaSize& output, const FillBuffer& fill);

// A BMP output too large for its format fails as a write failure (30) before any work; server
// runs (no output) and PNG outputs pass.
void refuseOversizedOutput(Kolamo& k);

// Writes the canvas to outputPath (at writtenSheetSize, kept in k.sheetWidth / sheetHeight for
// the atlas); on failure ends the process through setExitStatus (20 or 30).
void writeOutputImage(Kolamo& k);
// Writes the fill buffer to fillBufferPath as an 8-bit BMP; failures only print.
void writeFillBufferImage(Kolamo& k);

}  // namespace kolamo
