// The image being composed and how it is made.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/buffer.h"
#include "platform/rgb_image.h"
#include "platform/run_status.h"

namespace kolamo {

// The canvas holds a spare row after its height, which nothing draws into.
using Canvas = RgbImage;

// The bytes a canvas of width x height asks for, with its spare row: what the allocation is
// given and what an out-of-memory report states. Sizes below 0 count as 0.
inline uint64_t canvasRequestBytes(int64_t width, int64_t height) {
  const auto w = static_cast<uint64_t>(std::max<int64_t>(width, 0));
  const auto h = static_cast<uint64_t>(std::max<int64_t>(height, 0));
  return w * 3 * (h + 1);
}

// The memory a canvas of width x height takes, in bytes (rounded as allocateBuffer rounds).
inline uint64_t canvasBytes(int32_t width, int32_t height) {
  return roundedBufferSize(static_cast<size_t>(canvasRequestBytes(width, height)));
}

// Creates a black canvas (with one spare row); false when the memory cannot be had.
inline bool createCanvas(Canvas& canvas, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t bytes = canvasRequestBytes(width, height);
  if (bytes > SIZE_MAX) return false;
  canvas.pixels = allocateBuffer(static_cast<size_t>(bytes));
  if (!canvas.pixels) return false;
  canvas.width = width;
  canvas.height = height;
  return true;
}

// createCanvas, with the memory that could not be had reported as `what`.
inline RunStatus createCanvasOrReport(Canvas& canvas, int32_t width, int32_t height,
                                      const char* what) {
  if (createCanvas(canvas, width, height)) return RunStatus::proceed();
  return RunStatus::outOfMemory(what, canvasRequestBytes(width, height));
}

}  // namespace kolamo
