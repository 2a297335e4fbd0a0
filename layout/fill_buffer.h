// The record of filled space of the area being composed, and the free-space search over it.
#pragma once

#include <cstdint>

#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/random.h"

namespace kolamo {

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
using TargetRect = Rect;
using FreeRect = Rect;

// One byte per canvas pixel, rows top-down: 0 free, 255 filled.
struct FillBuffer {
  Buffer bytes;
  int32_t width = 0;
  int32_t height = 0;

  bool exists() const { return static_cast<bool>(bytes); }
  uint8_t* row(int32_t y) { return bytes.data() + static_cast<size_t>(y) * width; }
  const uint8_t* row(int32_t y) const { return bytes.data() + static_cast<size_t>(y) * width; }
  bool filled(int32_t x, int32_t y) const { return row(y)[x] != 0; }
  void release() { bytes = Buffer{}; width = height = 0; }
};

// Creates the buffer at width x height, all free (with one spare row); false when the memory
// cannot be had.
bool createFillBuffer(FillBuffer& fill, int32_t width, int32_t height);

// Marks the rectangle filled, clipped to the buffer.
void markFilled(FillBuffer& fill, int32_t x, int32_t y, int32_t width, int32_t height);

// Marks everything filled except the rectangle.
void restrictToRect(FillBuffer& fill, int32_t x, int32_t y, int32_t width, int32_t height);

struct FreeSpaceOptions {
  bool randomFill = false;
  bool firstFill = false;
  bool noScale = false;
};

// What findFreeRect needs from the process: its messages, the generator and errorCode.
struct FreeSpaceContext {
  Console& console;
  Random& random;
  int32_t& errorCode;
};

enum class FreeSpaceResult : int32_t { full = 0, tooSmall = -1 };

// The free-space search. When the buffer is absent it is created at areaWidth x areaHeight,
// `target` becomes the whole area and the result is 1. Otherwise the result is the number of
// candidates (1 to 128) with `target` the selected one, 0 when no free space of the minimum
// size is left, or -1 (only with noScale) when free space exists but none is large enough;
// both 0 and -1 leave `target` unchanged and set errorCode to 99.
// A buffer that cannot be created gives 0 as well.
int32_t findFreeRect(FillBuffer& fill, int32_t areaWidth, int32_t areaHeight, TargetRect& target,
                     int32_t minWidth, int32_t minHeight, const FreeSpaceOptions& options,
                     FreeSpaceContext& ctx);

}  // namespace kolamo
