// The image being composed: width x height RGB pixels, rows top-down, no padding.
#pragma once

#include <cstdint>

#include "platform/buffer.h"

namespace kolamo {

struct Canvas {
  Buffer pixels;
  int32_t width = 0;
  int32_t height = 0;

  bool exists() const { return static_cast<bool>(pixels); }
  uint8_t* at(int32_t x, int32_t y) {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
  }
  const uint8_t* at(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
  }
  void release() { pixels = Buffer{}; width = height = 0; }
};

// The memory a canvas of width x height takes, in bytes (with its spare row).
inline uint64_t canvasBytes(int32_t width, int32_t height) {
  const uint64_t w = static_cast<uint32_t>(width < 0 ? 0 : width);
  const uint64_t h = static_cast<uint32_t>(height < 0 ? 0 : height);
  return roundedBufferSize(static_cast<size_t>(w * 3 * (h + 1)));
}

// Creates a black canvas (with one spare row); false when the memory cannot be had.
inline bool createCanvas(Canvas& canvas, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  const size_t bytes = static_cast<size_t>(width) * 3 * (static_cast<size_t>(height) + 1);
  canvas.pixels = allocateBuffer(bytes);
  if (!canvas.pixels) return false;
  canvas.width = width;
  canvas.height = height;
  return true;
}

}  // namespace kolamo
