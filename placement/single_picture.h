// How a picture that has its region to itself covers it, when it does not sit at the region's
// top-left corner: centred, filling it (cut centred), or centred over a blurred copy of itself.
#pragma once

#include <cstdint>

#include "placement/settings.h"
#include "platform/buffer.h"

namespace kolamo {

class WorkerPool;

// The way the picture drawn now lies in its region: the settings' choice for a picture alone in
// its region (the loop's mosaic off), the top-left corner otherwise.
// Unscaled (noscale), a fill or blurfill picture is centred.
inline RegionCover regionCover(const Settings& s, bool mosaic) {
  if (mosaic) return RegionCover::topLeft;
  if (s.noScale() && s.regionCover != RegionCover::topLeft) return RegionCover::centre;
  return s.regionCover;
}

// The part of a w x h picture, centred, whose aspect is the region's (rw x rh) to within half a
// source pixel: the whole width of a picture taller than the region, the whole height of a
// wider one.
struct PictureCut {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
PictureCut centredCut(uint32_t w, uint32_t h, int32_t rw, int32_t rh);

// The cut of `rgb` (rows of w * 3 bytes) resampled to rw x rh with the B-spline filter, or
// copied when it has that size already; an empty buffer when the memory cannot be had.
Buffer fillCopy(const uint8_t* rgb, uint32_t w, const PictureCut& cut, int32_t rw, int32_t rh,
                WorkerPool* workers);

// The blur radius for a region of w x h: a 32nd of its shorter side, at least 1.
int32_t blurRadius(int32_t w, int32_t h);

// Blurs w x h RGB pixels in place: three box filters of 2 * radius + 1 taps across, then three
// down, each rounding to the nearest level ((sum + radius) / taps) and repeating the edge pixels
// beyond the picture. False (the pixels unchanged) when the scratch memory cannot be had.
bool blurRgb(uint8_t* rgb, int32_t w, int32_t h, int32_t radius);

}  // namespace kolamo
