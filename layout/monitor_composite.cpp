#include "layout/monitor_composite.h"

#include <algorithm>
#include <cstring>

namespace kolamo {
namespace {

// v wrapped into 0..size-1. A monitor lies within the overall rectangle, so one step of the
// size is all it ever takes; the full remainder only keeps odd layouts inside the image.
int32_t wrapped(int64_t v, int32_t size) {
  const int64_t r = v % size;
  return static_cast<int32_t>(r < 0 ? r + size : r);
}

}  // namespace

void copyMonitorIntoComposite(const Canvas& part, Canvas& composite, int32_t left, int32_t top,
                              int32_t offsetX, int32_t offsetY) {
  if (!part.exists() || !composite.exists()) return;
  const int64_t shiftX = int64_t{left} - offsetX;
  const int64_t shiftY = int64_t{top} - offsetY;
  for (int32_t y = 0; y < part.height; ++y) {
    const int32_t dy = wrapped(y + shiftY, composite.height);
    int32_t x = 0;
    while (x < part.width) {
      const int32_t dx = wrapped(x + shiftX, composite.width);
      const int32_t run = std::min(part.width - x, composite.width - dx);
      std::memcpy(composite.at(dx, dy), part.at(x, y), static_cast<size_t>(run) * 3);
      x += run;
    }
  }
}

}  // namespace kolamo
