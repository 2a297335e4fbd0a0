// The output image and the fill-buffer dump at the end of a run.
#pragma once

namespace kolamo {

struct Kolamo;

// A BMP output too large for its format fails as a write failure (30) before any work; server
// runs (no output) and PNG outputs pass.
void refuseOversizedOutput(Kolamo& k);

// Writes the canvas to outputPath; on failure ends the process through errorExit (20 or 30).
void writeOutputImage(Kolamo& k);
// Writes the fill buffer to fillBufferPath as an 8-bit BMP; failures only print.
void writeFillBufferImage(Kolamo& k);

}  // namespace kolamo
