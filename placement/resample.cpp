#include "placement/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/buffer.h"
#include "platform/worker_pool.h"

namespace kolamo {
namespace {

// Source plus output pixels from which resampling is split into bands, and how many bands each
// thread gets (more than one, so a thread slowed by other work does not hold up the rest).
constexpr uint64_t kParallelPixels = 1u << 20;
constexpr int32_t kBandsPerThread = 4;

double bspline(double t) {
  t = std::fabs(t);
  if (t < 1.0) return t * t * t / 2.0 - t * t + 2.0 / 3.0;
  if (t < 2.0) {
    const double u = 2.0 - t;
    return u * u * u / 6.0;
  }
  return 0.0;
}

// Reflects an index outside 0..n-1 back into it, the edge pixel repeated (period 2n), so any
// support, even one wider than the picture, lands on real samples.
int32_t mirror(int64_t j, int32_t n) {
  const int64_t period = 2 * int64_t{n};
  int64_t m = j % period;
  if (m < 0) m += period;
  if (m >= n) m = period - 1 - m;
  return static_cast<int32_t>(m);
}

// Single-precision weights and sums: fixed-point weights of a strong reduction (hundreds of
// taps, each a tiny fraction) lose too much to rounding, floats keep every tap and vectorise.
void normalise(const std::vector<double>& exact, double total, std::vector<float>& out) {
  for (const double w : exact) out.push_back(static_cast<float>(w / total));
}

}  // namespace

ResampleTaps bsplineTaps(int32_t src, int32_t dst) {
  ResampleTaps taps;
  if (src < 1 || dst < 1) return taps;
  taps.first.resize(dst);
  taps.count.resize(dst);
  taps.offset.resize(dst);
  const double ratio = static_cast<double>(src) / dst;
  const double widen = std::max(1.0, ratio);
  const double support = 2.0 * widen;
  std::vector<double> exact;
  for (int32_t i = 0; i < dst; ++i) {
    const double centre = i * ratio;
    const int64_t lo = static_cast<int64_t>(std::ceil(centre - support));
    const int64_t hi = static_cast<int64_t>(std::floor(centre + support));
    int32_t minIndex = src, maxIndex = -1;
    for (int64_t j = lo; j <= hi; ++j) {
      const int32_t m = mirror(j, src);
      minIndex = std::min(minIndex, m);
      maxIndex = std::max(maxIndex, m);
    }
    exact.assign(static_cast<size_t>(maxIndex) - static_cast<size_t>(minIndex) + 1, 0.0);
    double total = 0.0;
    for (int64_t j = lo; j <= hi; ++j) {
      const double w = bspline((static_cast<double>(j) - centre) / widen);
      exact[static_cast<size_t>(mirror(j, src) - minIndex)] += w;
      total += w;
    }
    taps.first[i] = minIndex;
    taps.count[i] = static_cast<int32_t>(exact.size());
    taps.offset[i] = taps.weights.size();
    normalise(exact, total, taps.weights);
  }
  return taps;
}

namespace {

// Rounds half up for the non-negative sums the B-spline gives (it has no negative lobes); lround
// would round some values just below one half differently and change the bytes.
uint8_t toByte(float v) {
  // NOLINTNEXTLINE(bugprone-incorrect-roundings)
  return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(v + 0.5f), 0, 255));
}

// Four floats handled as one: a pixel's red, green and blue and, unused, the next red.
typedef float Lanes __attribute__((vector_size(16)));

Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One row, already filtered vertically (srcW RGB samples and one spare float, so the last
// pixel can be read four floats wide), filtered horizontally into bytes.
void filterRow(const float* row, const ResampleTaps& taps, int32_t dstW, uint8_t* out) {
  for (int32_t x = 0; x < dstW; ++x) {
    const float* p = row + static_cast<size_t>(taps.first[x]) * 3;
    const float* w = taps.weights.data() + taps.offset[x];
    // Two sums, so one addition need not wait for the previous one.
    Lanes even = {0, 0, 0, 0}, odd = {0, 0, 0, 0};
    const int32_t count = taps.count[x];
    int32_t k = 0;
    for (; k + 2 <= count; k += 2, p += 6) {
      even += w[k] * load(p);
      odd += w[k + 1] * load(p + 3);
    }
    if (k < count) even += w[k] * load(p);
    const Lanes sum = even + odd;
    uint8_t* pixel = out + size_t(x) * 3;
    pixel[0] = toByte(sum[0]);
    pixel[1] = toByte(sum[1]);
    pixel[2] = toByte(sum[2]);
  }
}

// The vertical filter of one output row: the weighted sum of the `count` source rows `rows`
// points at. Four rows per sweep keep the accumulator in registers for four taps instead of one.
[[gnu::always_inline]] inline void filterColumnsBody(const uint8_t* const* rows, const float* w,
                                                     int32_t count, size_t n,
                                                     float* __restrict acc) {
  std::fill(acc, acc + n, 0.0f);
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const uint8_t* __restrict r0 = rows[k];
    const uint8_t* __restrict r1 = rows[k + 1];
    const uint8_t* __restrict r2 = rows[k + 2];
    const uint8_t* __restrict r3 = rows[k + 3];
    const float w0 = w[k], w1 = w[k + 1], w2 = w[k + 2], w3 = w[k + 3];
    for (size_t s = 0; s < n; ++s) acc[s] += w0 * r0[s] + w1 * r1[s] + w2 * r2[s] + w3 * r3[s];
  }
  for (; k < count; ++k) {
    const uint8_t* __restrict r0 = rows[k];
    const float w0 = w[k];
    for (size_t s = 0; s < n; ++s) acc[s] += w0 * r0[s];
  }
}

void filterColumnsBaseline(const uint8_t* const* rows, const float* w, int32_t count, size_t n,
                           float* acc) {
  filterColumnsBody(rows, w, count, n, acc);
}

using FilterColumns = void (*)(const uint8_t* const*, const float*, int32_t, size_t, float*);

#if defined(__x86_64__) || defined(__i386__)
// The same loop compiled for eight-wide registers, used where the processor has them. Without
// fused multiply-add the operations and their order are those of the baseline, so every
// processor computes the same bytes.
[[gnu::target("avx2")]] void filterColumnsAvx2(const uint8_t* const* rows, const float* w,
                                               int32_t count, size_t n, float* acc) {
  filterColumnsBody(rows, w, count, n, acc);
}

FilterColumns chooseFilterColumns() {
  return __builtin_cpu_supports("avx2") ? filterColumnsAvx2 : filterColumnsBaseline;
}
#else
FilterColumns chooseFilterColumns() { return filterColumnsBaseline; }
#endif

// The two filters of a picture, and the output rows computed from source rows wherever they lie.
// Vertical pass first: it runs over whole rows, eight samples at a time, and when shrinking it
// leaves the horizontal pass, which goes one pixel at a time, only the output's rows to filter.
// Every output row is computed the same way wherever its source rows are held and whichever
// thread computes it, so the bytes do not change.
struct Filters {
  ResampleTaps across, down;
  int32_t dstW = 0;
  size_t rowSamples = 0;
  int32_t maxCount = 0;

  Filters(int32_t srcW, int32_t srcH, int32_t w, int32_t dstH)
      : across(bsplineTaps(srcW, w)),
        down(bsplineTaps(srcH, dstH)),
        dstW(w),
        rowSamples(static_cast<size_t>(srcW) * 3),
        maxCount(*std::max_element(down.count.begin(), down.count.end())) {}

  // Output rows from..to-1 into `dst`; rowAt(j) is where source row j lies.
  template <typename RowAt>
  void rows(int32_t from, int32_t to, uint8_t* dst, const RowAt& rowAt) const {
    static const FilterColumns filterColumns = chooseFilterColumns();
    std::vector<float> vertical(rowSamples + 1);
    std::vector<const uint8_t*> sources(static_cast<size_t>(maxCount));
    for (int32_t y = from; y < to; ++y) {
      for (int32_t k = 0; k < down.count[y]; ++k) sources[k] = rowAt(down.first[y] + k);
      filterColumns(sources.data(), down.weights.data() + down.offset[y], down.count[y], rowSamples,
                    vertical.data());
      filterRow(vertical.data(), across, dstW, dst + static_cast<size_t>(y) * dstW * 3);
    }
  }
};

// Small pictures are not worth waking the workers for.
bool worthSplitting(const WorkerPool* workers, int32_t srcW, int32_t srcH, int32_t dstW,
                    int32_t dstH) {
  const uint64_t work = uint64_t{static_cast<uint32_t>(srcW)} * static_cast<uint32_t>(srcH) +
                        uint64_t{static_cast<uint32_t>(dstW)} * static_cast<uint32_t>(dstH);
  return workers != nullptr && workers->threads() > 1 && work >= kParallelPixels && dstH >= 2;
}

// Source rows read per band of a streamed picture: enough to keep the workers busy while the
// next band is read, few enough to stay in the cache.
constexpr int64_t kStreamBandSourceRows = 64;

// How a streamed picture's output rows are cut into bands, and the ring of source rows that
// holds what two neighbouring bands read: a band's rows are computed while the next band's
// source rows are read.
struct StreamPlan {
  std::vector<int32_t> bandStart;  // output rows; one more entry than bands, the last is dstH
  std::vector<int32_t> readTo;     // source rows read (exclusive) before band b is computed
  int32_t ringRows = 1;
};

StreamPlan planStream(const ResampleTaps& down, int32_t srcH, int32_t dstH) {
  StreamPlan plan;
  const int64_t perBand =
      std::max<int64_t>(1, kStreamBandSourceRows * dstH / std::max<int32_t>(srcH, 1));
  for (int64_t y = 0; y < dstH; y += perBand) plan.bandStart.push_back(static_cast<int32_t>(y));
  plan.bandStart.push_back(dstH);
  const size_t bands = plan.bandStart.size() - 1;
  // keepFrom[y]: the lowest source row any output row from y on reads.
  std::vector<int32_t> keepFrom(static_cast<size_t>(dstH) + 1, srcH);
  for (int32_t y = dstH - 1; y >= 0; --y) keepFrom[y] = std::min(keepFrom[y + 1], down.first[y]);
  int32_t reach = 0;
  size_t band = 0;
  plan.readTo.assign(bands, 0);
  for (int32_t y = 0; y < dstH; ++y) {
    reach = std::max(reach, down.first[y] + down.count[y]);
    if (y + 1 == plan.bandStart[band + 1]) plan.readTo[band++] = reach;
  }
  // While band b is computed the rows up to readTo[b + 1] are read over the oldest slots.
  for (size_t b = 0; b < bands; ++b) {
    const int32_t upTo = b + 1 < bands ? plan.readTo[b + 1] : plan.readTo[b];
    plan.ringRows = std::max(plan.ringRows, upTo - keepFrom[plan.bandStart[b]]);
  }
  plan.ringRows = std::min(plan.ringRows, srcH);
  return plan;
}

}  // namespace

void resampleBSpline(const uint8_t* src, int32_t srcW, int32_t srcH, uint8_t* dst, int32_t dstW,
                     int32_t dstH, WorkerPool* workers) {
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  const Filters filters(srcW, srcH, dstW, dstH);
  const auto rowAt = [&](int32_t j) { return src + static_cast<size_t>(j) * filters.rowSamples; };
  if (!worthSplitting(workers, srcW, srcH, dstW, dstH)) {
    filters.rows(0, dstH, dst, rowAt);
    return;
  }
  const int32_t bands = std::min(dstH, workers->threads() * kBandsPerThread);
  workers->forEachPart(bands, [&](int32_t band) {
    filters.rows(static_cast<int32_t>(int64_t{dstH} * band / bands),
                 static_cast<int32_t>(int64_t{dstH} * (band + 1) / bands), dst, rowAt);
  });
}

ResampleStream resampleBSplineRows(RowSource& source, int32_t srcW, int32_t srcH, uint8_t* dst,
                                   int32_t dstW, int32_t dstH, WorkerPool* workers) {
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return ResampleStream::noMemory;
  const Filters filters(srcW, srcH, dstW, dstH);
  const StreamPlan plan = planStream(filters.down, srcH, dstH);
  const size_t rowBytes = filters.rowSamples;
  Buffer ring =
      allocateBuffer(rowBytes * static_cast<size_t>(plan.ringRows), BufferStart::unwritten);
  if (!ring) return ResampleStream::noMemory;
  const auto rowAt = [&](int32_t j) {
    return ring.data() + static_cast<size_t>(j % plan.ringRows) * rowBytes;
  };
  std::vector<uint8_t*> slots;
  int32_t read = 0;
  bool failed = false;
  // Source rows read..upTo-1 into their slots, a few per call.
  const auto readUpTo = [&](int32_t upTo) {
    constexpr int32_t kBatch = 16;
    while (!failed && read < upTo) {
      const int32_t n = std::min({kBatch, upTo - read, plan.ringRows - read % plan.ringRows});
      slots.resize(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i)
        slots[i] = ring.data() + static_cast<size_t>((read + i) % plan.ringRows) * rowBytes;
      failed = !source.readRows(slots.data(), n);
      read += n;
    }
  };
  const size_t bands = plan.readTo.size();
  const bool split = worthSplitting(workers, srcW, srcH, dstW, dstH);
  readUpTo(plan.readTo[0]);
  for (size_t b = 0; b < bands && !failed; ++b) {
    const int32_t from = plan.bandStart[b], to = plan.bandStart[b + 1];
    const int32_t next = b + 1 < bands ? plan.readTo[b + 1] : read;
    if (!split) {
      filters.rows(from, to, dst, rowAt);
      readUpTo(next);
      continue;
    }
    // The first part reads the next band's rows while the others compute this band's.
    const int32_t parts = std::min(to - from, workers->threads() * kBandsPerThread);
    workers->forEachPart(parts + 1, [&](int32_t part) {
      if (part == 0) {
        readUpTo(next);
        return;
      }
      const int32_t i = part - 1;
      filters.rows(from + static_cast<int32_t>(int64_t{to - from} * i / parts),
                   from + static_cast<int32_t>(int64_t{to - from} * (i + 1) / parts), dst, rowAt);
    });
  }
  // The rows below the last one any output row reads are read too, so the source ends whole.
  readUpTo(srcH);
  return failed ? ResampleStream::sourceFailed : ResampleStream::done;
}

}  // namespace kolamo
