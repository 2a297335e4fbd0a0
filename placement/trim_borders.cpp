/*
 * Finds the rectangle left once key-colour borders are gone, cuts a picture to it, and shifts the
 * page offsets to match. offsetsAfterCut needs the size from before the cut, which cutPicture
 * overwrites in the picture.
 */
#include "placement/trim_borders.h"

#include <cstring>

#include "decode/picture_buffer.h"

namespace kolamo {
namespace {

bool isKey(const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; }

}  // namespace

TrimCut keyColourCut(const DecodedPicture& picture) {
  const uint32_t w = picture.width, h = picture.height;
  // The bounds start inside out, and right and bottom are one past the last kept pixel. Kept
  // pixels at (2, 1) and (4, 2) give left 2, right 5, top 1, bottom 3: a 3 x 2 cut.
  uint32_t left = w, right = 0, top = h, bottom = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = picture.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      if (isKey(row + static_cast<size_t>(x) * 3)) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = y + 1;
    }
  }
  // right is still 0 only when no pixel was kept; a side of 0 stays 0.
  if (right == 0) return {0, 0, w > 0 ? 1u : 0u, h > 0 ? 1u : 0u};
  return {left, top, right - left, bottom - top};
}

bool cutPicture(DecodedPicture& picture, const TrimCut& cut) {
  if (cut.left == 0 && cut.top == 0 && cut.width == picture.width && cut.height == picture.height) {
    return true;
  }
  Buffer kept;
  if (allocatePixels(kept, cut.width, cut.height) != ReadError::none) return false;
  const size_t row = static_cast<size_t>(cut.width) * 3;
  for (uint32_t y = 0; y < cut.height; ++y) {
    const uint8_t* from = picture.at(cut.left, size_t{cut.top} + y);
    std::memcpy(kept.data() + static_cast<size_t>(y) * row, from, row);
  }
  // The old pixels are released only now, after the rows were copied from them.
  picture.pixels = std::move(kept);
  picture.width = cut.width;
  picture.height = cut.height;
  return true;
}

void offsetsAfterCut(PngOffsets& offsets, const TrimCut& cut, uint32_t w, uint32_t h,
                     bool present) {
  // A page in a unit other than 0 is replaced like an absent one, since the cut is counted in
  // pixels.
  if (!offsets.gotVpag || offsets.vpagUnit != 0) {
    offsets.virtualWidth = static_cast<int32_t>(w);
    offsets.virtualHeight = static_cast<int32_t>(h);
    offsets.vpagUnit = 0;
  }
  if (!offsets.gotOffs || offsets.offsUnit != 0) {
    offsets.offsetX = offsets.offsetY = 0;
    offsets.offsUnit = 0;
  }
  offsets.offsetX += static_cast<int32_t>(cut.left);
  offsets.offsetY += static_cast<int32_t>(cut.top);
  if (present) offsets.gotOffs = offsets.gotVpag = true;
}

}  // namespace kolamo
