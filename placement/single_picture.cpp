/*
 * Finds the centred part of a picture that has a region's shape, brings that part to the region's
 * size, and blurs RGB pixels in place. fillCopy takes a rectangle such as centredCut yields and
 * leaves the source as it was. blurRgb takes a radius such as blurRadius yields and runs boxAcross
 * and then boxDown back and forth between the caller's pixels and a scratch picture of the same
 * size.
 */
#include "placement/single_picture.h"

#include <algorithm>
#include <cstring>

#include "placement/resample.h"

namespace kolamo {
namespace {

// (a * b + c / 2) / c in 64 bits: the nearest whole number of a * b / c.
int64_t roundedRatio(int64_t a, int64_t b, int64_t c) { return (2 * a * b + c) / (2 * c); }

// An index beyond either end becomes the nearest valid one, which repeats the edge pixels; size
// must be at least 1.
int32_t clampIndex(int64_t i, int32_t size) {
  return static_cast<int32_t>(std::clamp<int64_t>(i, 0, size - 1));
}

// One box filter along each row: `from` and `to` are w x h RGB pictures.
void boxAcross(const uint8_t* from, uint8_t* to, int32_t w, int32_t h, int32_t r) {
  const int32_t taps = 2 * r + 1;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = from + static_cast<size_t>(y) * w * 3;
    uint8_t* out = to + static_cast<size_t>(y) * w * 3;
    for (int c = 0; c < 3; ++c) {
      int32_t sum = 0;
      for (int32_t j = -r; j <= r; ++j) sum += in[clampIndex(j, w) * 3 + c];
      // The sum covers x - r to x + r and slides by one pixel, so the cost does not grow with r.
      // With r = 1 the row 10, 40, 100 has sums 60, 150, 240 and becomes 20, 50, 80. The pixel
      // that leaves is read again from `from`, so `to` must be another picture.
      for (int32_t x = 0; x < w; ++x) {
        out[x * 3 + c] = static_cast<uint8_t>((sum + r) / taps);
        sum += in[clampIndex(int64_t{x} + r + 1, w) * 3 + c] -
               in[clampIndex(int64_t{x} - r, w) * 3 + c];
      }
    }
  }
}

// One box filter down each column, a whole row of running sums at a time.
void boxDown(const uint8_t* from, uint8_t* to, int32_t w, int32_t h, int32_t r, int32_t* sums) {
  const size_t row = static_cast<size_t>(w) * 3;
  const int32_t taps = 2 * r + 1;
  // `sums` needs w * 3 entries, one for each byte of a row; it is cleared here because the passes
  // share it.
  std::fill(sums, sums + row, 0);
  for (int32_t j = -r; j <= r; ++j) {
    const uint8_t* in = from + clampIndex(j, h) * row;
    for (size_t i = 0; i < row; ++i) sums[i] += in[i];
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = to + static_cast<size_t>(y) * row;
    for (size_t i = 0; i < row; ++i) out[i] = static_cast<uint8_t>((sums[i] + r) / taps);
    const uint8_t* entering = from + clampIndex(int64_t{y} + r + 1, h) * row;
    const uint8_t* leaving = from + clampIndex(int64_t{y} - r, h) * row;
    for (size_t i = 0; i < row; ++i) sums[i] += entering[i] - leaving[i];
  }
}

}  // namespace

PictureCut centredCut(uint32_t w, uint32_t h, int32_t rw, int32_t rh) {
  PictureCut cut{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  if (w == 0 || h == 0 || rw <= 0 || rh <= 0) return cut;
  // Compares w / h with rw / rh without dividing. A 1920 x 1080 picture for a 1000 x 1000 region
  // is wider, so it keeps its height and gets width 1080 at x = 420.
  if (int64_t{w} * rh > int64_t{rw} * h) {
    // A very narrow region can round to 0, so at least one column is kept.
    cut.width = static_cast<int32_t>(std::clamp<int64_t>(roundedRatio(h, rw, rh), 1, w));
    cut.x = (static_cast<int32_t>(w) - cut.width) / 2;
  } else {
    cut.height = static_cast<int32_t>(std::clamp<int64_t>(roundedRatio(w, rh, rw), 1, h));
    cut.y = (static_cast<int32_t>(h) - cut.height) / 2;
  }
  return cut;
}

Buffer fillCopy(const uint8_t* rgb, uint32_t w, const PictureCut& cut, int32_t rw, int32_t rh,
                WorkerPool* workers) {
  const size_t cutRow = static_cast<size_t>(cut.width) * 3;
  Buffer part = allocateBuffer(cutRow * static_cast<size_t>(cut.height), BufferStart::unwritten);
  if (!part) return part;
  for (int32_t y = 0; y < cut.height; ++y) {
    const uint8_t* from = rgb + ((static_cast<size_t>(cut.y) + y) * w + cut.x) * 3;
    std::memcpy(part.data() + static_cast<size_t>(y) * cutRow, from, cutRow);
  }
  // The packed copy already has the region's size and is handed over without a second buffer.
  if (cut.width == rw && cut.height == rh) return part;
  Buffer scaled = allocateBuffer(static_cast<size_t>(rw) * rh * 3, BufferStart::unwritten);
  if (!scaled) return scaled;
  resampleBSpline(part.data(), cut.width, cut.height, scaled.data(), rw, rh, workers);
  return scaled;
}

int32_t blurRadius(int32_t w, int32_t h) { return std::max(1, std::min(w, h) / 32); }

bool blurRgb(uint8_t* rgb, int32_t w, int32_t h, int32_t radius) {
  if (w <= 0 || h <= 0 || radius <= 0) return true;
  const size_t bytes = static_cast<size_t>(w) * h * 3;
  Buffer other = allocateBuffer(bytes, BufferStart::unwritten);
  BufferOf<int32_t> sums = allocateBufferOf<int32_t>(static_cast<size_t>(w) * 3);
  // Both blocks are had before the first pass writes, so a refusal leaves `rgb` untouched.
  if (!other || !sums) return false;
  // Six passes between the two pictures: the last one lands back in `rgb`.
  uint8_t* a = rgb;
  uint8_t* b = other.data();
  for (int pass = 0; pass < 3; ++pass) {
    boxAcross(a, b, w, h, radius);
    std::swap(a, b);
  }
  for (int pass = 0; pass < 3; ++pass) {
    boxDown(a, b, w, h, radius, sums.data());
    std::swap(a, b);
  }
  return true;
}

}  // namespace kolamo
