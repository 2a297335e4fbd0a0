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

void setBit(uint64_t* words, int32_t x) {
  words[static_cast<size_t>(x) / 64] |= uint64_t{1} << (x % 64);
}

}  // namespace

// Pixels x..e-1 of a row are one colour exactly when every byte equals the byte three further
// on, so runs are followed eight bytes at a time.
int32_t RunIndex::pixelRunEnd(const uint8_t* row, int32_t x, int32_t width) {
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

int32_t RunIndex::runStart(int32_t y, int32_t x) const {
  const uint64_t* words = startsOf(y);
  size_t k = static_cast<size_t>(x) / 64;
  uint64_t w = words[k] & (~uint64_t{0} >> (63 - x % 64));  // bits 0..x % 64
  while (w == 0) w = words[--k];  // pixel 0 begins a run: the walk ends there at the latest
  return static_cast<int32_t>(k * 64 + 63 - static_cast<size_t>(std::countl_zero(w)));
}

int32_t RunIndex::runEnd(int32_t y, int32_t x) const {
  const uint64_t* words = startsOf(y);
  size_t k = static_cast<size_t>(x) / 64;
  uint64_t w = x % 64 == 63 ? 0 : words[k] & (~uint64_t{0} << (x % 64 + 1));  // bits after x
  while (w == 0) {
    if (++k == wordsPerRow_) return startsWidth_;
    w = words[k];
  }
  return static_cast<int32_t>(k * 64 + static_cast<size_t>(std::countr_zero(w)));
}

void RunIndex::markStarts(const Canvas& canvas, int32_t y, int32_t from, int32_t to) {
  from = std::max(from, 1);
  if (from > to) return;
  uint64_t* words = startsOf(y);
  // Clears the bits of from..to, then sets those of the runs that begin there.
  for (int32_t x = from; x <= to;) {
    const int32_t last = std::min(to, x | 63);
    const uint64_t high = ~uint64_t{0} << (x % 64);
    const uint64_t low = ~uint64_t{0} >> (63 - last % 64);
    words[static_cast<size_t>(x) / 64] &= ~(high & low);
    x = last + 1;
  }
  const uint8_t* row = canvas.at(0, y);
  const uint8_t* p = row + static_cast<size_t>(from) * 3;
  int32_t x = from;
  if (p[0] == p[-3] && p[1] == p[-2] && p[2] == p[-1]) x = pixelRunEnd(row, from - 1, to + 1);
  for (; x <= to; x = pixelRunEnd(row, x, to + 1)) setBit(words, x);
}

void RunIndex::addRuns(const Canvas& canvas, int32_t y, int32_t from, int32_t to) {
  const uint8_t* row = canvas.at(0, y);
  int32_t x = runStart(y, from);
  const uint32_t rowStart = static_cast<uint32_t>(y) * static_cast<uint32_t>(canvas.width);
  while (x <= to) {
    const uint8_t* colour = row + static_cast<size_t>(x) * 3;
    const int32_t end = runEnd(y, x);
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
  // Entries given up for being stale leave the run starts as they are: the runs are read from
  // them, not from the pixels.
  if (!startsDescribe(canvas)) markAllStarts(canvas);
  for (int32_t y = 0; y < height; ++y) addRuns(canvas, y, 0, width - 1);
  liveRuns_ = entries_.size();
}

void RunIndex::markAllStarts(const Canvas& canvas) {
  startsValid_ = false;
  startsCanvas_ = canvas.pixels.data();
  startsWidth_ = static_cast<int32_t>(canvas.width);
  startsHeight_ = static_cast<int32_t>(canvas.height);
  wordsPerRow_ = (static_cast<size_t>(canvas.width) + 63) / 64;
  starts_.assign(wordsPerRow_ * static_cast<size_t>(canvas.height), 0);
  for (int32_t y = 0; y < startsHeight_; ++y) {
    const uint8_t* row = canvas.at(0, y);
    uint64_t* words = startsOf(y);
    for (int32_t x = 0; x < startsWidth_; x = pixelRunEnd(row, x, startsWidth_)) setBit(words, x);
  }
  startsValid_ = true;
}

bool RunIndex::prepare(const Canvas& canvas) {
  if (entries_.prepare(canvas, [&] { build(canvas); })) return true;
  // Without entries the starts are of no use (and, the memory refused, never will be).
  startsValid_ = false;
  starts_ = {};
  return false;
}

void RunIndex::canvasChanged(const Canvas& canvas, int32_t x, int32_t y, int32_t width,
                             int32_t height) {
  // Entries are built together with the run starts, which a change they missed leaves wrong:
  // the next build then reads the pixels again.
  if (!startsDescribe(canvas)) {
    entries_.invalidate();
    return;
  }
  const int64_t y0 = std::max<int64_t>(y, 0);
  const int64_t y1 = std::min<int64_t>(int64_t{y} + height, canvas.height) - 1;
  // Whether a pixel begins a run depends on it and its left neighbour: the changed pixels and
  // the one right of them. The starts follow every change, also while the entries wait to be
  // built afresh.
  const int64_t markFrom = std::max<int64_t>(x, 0);
  const int64_t markTo = std::min<int64_t>(int64_t{x} + width, int64_t{canvas.width} - 1);
  for (int64_t row = y0; row <= y1 && markFrom <= markTo; ++row) {
    markStarts(canvas, static_cast<int32_t>(row), static_cast<int32_t>(markFrom),
               static_cast<int32_t>(markTo));
  }
  // A run that ended or began just beside the rectangle may have grown or shrunk with it.
  const int64_t x0 = std::max<int64_t>(int64_t{x} - 1, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + width + 1, canvas.width) - 1;
  bool tried = false;
  bool added = false;
  // Stale entries are let pile up to about one for every 16 pixels (at most 12 MiB of them)
  // before a build afresh: a sheet's first pictures, drawn onto one background, would else
  // have the whole canvas read again after a few hundred pictures.
  const size_t pixels = static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height);
  const size_t slack = std::clamp<size_t>(pixels / 16, 65536, size_t{1} << 20);
  entries_.update(canvas, liveRuns_, slack, [&] {
    tried = true;
    for (int64_t row = y0; row <= y1 && x0 <= x1; ++row) {
      addRuns(canvas, static_cast<int32_t>(row), static_cast<int32_t>(x0),
              static_cast<int32_t>(x1));
    }
    added = true;
  });
  if (tried && !added) {  // no memory: the index is off for good
    startsValid_ = false;
    starts_ = {};
  }
}

}  // namespace kolamo
