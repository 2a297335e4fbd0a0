#include "placement/run_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kolamo {
namespace {

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Pixels x..e-1 of a row are one colour exactly when every byte equals the byte three further
// on, so runs are followed eight bytes at a time.
// The end (one past) of the run that holds pixel x in a row of `width` pixels.
int32_t runEnd(const uint8_t* row, int32_t x, int32_t width) {
  const size_t last = static_cast<size_t>(width) * 3 - 3;  // byte pairs (i, i + 3) with i < last
  size_t i = static_cast<size_t>(x) * 3;
  for (; i + 8 <= last; i += 8) {
    const uint64_t diff = load64(row + i) ^ load64(row + i + 3);
    if (diff != 0) return static_cast<int32_t>((i + std::countr_zero(diff) / 8) / 3 + 1);
  }
  for (; i < last; ++i) {
    if (row[i] != row[i + 3]) return static_cast<int32_t>(i / 3 + 1);
  }
  return width;
}

// The first pixel of the run that holds pixel x.
int32_t runStart(const uint8_t* row, int32_t x) {
  size_t i = static_cast<size_t>(x) * 3;  // bytes before i are compared with those 3 further on
  while (i >= 8) {
    const uint64_t diff = load64(row + i - 8) ^ load64(row + i - 5);
    if (diff != 0) return static_cast<int32_t>((i - 8 + (63 - std::countl_zero(diff)) / 8) / 3 + 1);
    i -= 8;
  }
  while (i > 0) {
    --i;
    if (row[i] != row[i + 3]) return static_cast<int32_t>(i / 3 + 1);
  }
  return 0;
}

}  // namespace

size_t RunIndex::bucketOf(const uint8_t* rgb, int32_t lengthKey) const {
  uint64_t h = (uint64_t{rgb[0]} << 16 | uint64_t{rgb[1]} << 8 | rgb[2]) << 8 |
               static_cast<uint64_t>(lengthKey);
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return entries_.bucketOf(h);
}

void RunIndex::add(uint32_t pos, const uint8_t* rgb, uint32_t length) {
  entries_.add(bucketOf(rgb, lengthKey(length)), {pos, length});
}

void RunIndex::addRuns(const Canvas& canvas, int32_t y, int32_t from, int32_t to) {
  const uint8_t* row = canvas.at(0, y);
  int32_t x = runStart(row, from);
  const uint32_t rowStart = static_cast<uint32_t>(y) * static_cast<uint32_t>(canvas.width);
  while (x <= to) {
    const uint8_t* colour = row + static_cast<size_t>(x) * 3;
    const int32_t end = runEnd(row, x, canvas.width);
    add(rowStart + static_cast<uint32_t>(x), colour, static_cast<uint32_t>(end - x));
    x = end;
  }
}

void RunIndex::build(const Canvas& canvas) {
  // Sized for a canvas of a few thousand flat pictures; the vector grows beyond that.
  const size_t pixels = static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height);
  entries_.reset(canvas, pixels / 16);
  const auto width = static_cast<int32_t>(canvas.width);
  const auto height = static_cast<int32_t>(canvas.height);
  for (int32_t y = 0; y < height; ++y) addRuns(canvas, y, 0, width - 1);
  liveRuns_ = entries_.size();
}

bool RunIndex::prepare(const Canvas& canvas) {
  return entries_.prepare(canvas, [&] { build(canvas); });
}

void RunIndex::canvasChanged(const Canvas& canvas, int32_t x, int32_t y, int32_t width,
                             int32_t height) {
  // A run that ended or began just beside the rectangle may have grown or shrunk with it.
  const int64_t x0 = std::max<int64_t>(int64_t{x} - 1, 0);
  const int64_t y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + width + 1, canvas.width) - 1;
  const int64_t y1 = std::min<int64_t>(int64_t{y} + height, canvas.height) - 1;
  entries_.update(canvas, liveRuns_, 65536, [&] {
    for (int64_t row = y0; row <= y1 && x0 <= x1; ++row) {
      addRuns(canvas, static_cast<int32_t>(row), static_cast<int32_t>(x0),
              static_cast<int32_t>(x1));
    }
  });
}

}  // namespace kolamo
