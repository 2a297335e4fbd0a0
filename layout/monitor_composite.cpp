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
  const auto partWidth = static_cast<int32_t>(part.width);
  const auto partHeight = static_cast<int32_t>(part.height);
  const auto compositeWidth = static_cast<int32_t>(composite.width);
  const auto compositeHeight = static_cast<int32_t>(composite.height);
  for (int32_t y = 0; y < partHeight; ++y) {
    const int32_t dy = wrapped(y + shiftY, compositeHeight);
    int32_t x = 0;
    while (x < partWidth) {
      const int32_t dx = wrapped(x + shiftX, compositeWidth);
      const int32_t run = std::min(partWidth - x, compositeWidth - dx);
      std::memcpy(composite.at(dx, dy), part.at(x, y), static_cast<size_t>(run) * 3);
      x += run;
    }
  }
}

}  // namespace kolamo
