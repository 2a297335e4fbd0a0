// Width x height pixels of three bytes (red, green, blue), rows top-down without padding: the
// picture a reader delivers and the canvas a run composes are both one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/buffer.h"

namespace kolamo {

struct RgbImage {
  // width * height * 3 bytes (a canvas keeps a spare row after them), or empty when a reader
  // delivered nothing: holdsAllPixels() tells.
  Buffer pixels;
  uint32_t width = 0;
  uint32_t height = 0;

  // True when a block is held (a canvas that was created).
  bool exists() const { return static_cast<bool>(pixels); }
  // True when some pixel bytes are held.
  bool hasPixels() const { return !pixels.empty(); }

  // width * height, which cannot overflow: both sizes are below 2^32.
  uint64_t pixelCount() const { return uint64_t{width} * height; }
  size_t rowBytes() const { return size_t{width} * 3; }

  // True when the image has a size and its buffer holds every one of its pixels, the one
  // condition under which at() and row() may be used for every x and y within the size.
  // Compared by division, so a huge declared size never wraps into a small byte count.
  bool holdsAllPixels() const {
    const uint64_t count = pixelCount();
    return count != 0 && pixels.size() / 3 >= count;
  }

  uint8_t* at(size_t x, size_t y) { return pixels.data() + (y * width + x) * 3; }
  const uint8_t* at(size_t x, size_t y) const { return pixels.data() + (y * width + x) * 3; }
  uint8_t* row(size_t y) { return at(0, y); }
  const uint8_t* row(size_t y) const { return at(0, y); }

  // Gives the pixels back and leaves a 0 x 0 image.
  void release() {
    pixels = Buffer{};
    width = height = 0;
  }
};

}  // namespace kolamo
