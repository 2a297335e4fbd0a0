// Resampling RGB pictures with the cubic B-spline filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kolamo {

class WorkerPool;

// The filter along one axis: output sample i reads the source samples first[i] to
// first[i] + count[i] - 1 with the weights weights[offset[i]] onwards, which sum to 1. Taps
// beyond the edges are mirrored back and merged into the sample they land on.
struct ResampleTaps {
  std::vector<int32_t> first;
  std::vector<int32_t> count;
  std::vector<size_t> offset;
  std::vector<float> weights;
};

// The taps resampling srcSize samples to dstSize; empty when either size is below 1.
ResampleTaps bsplineTaps(int32_t srcSize, int32_t dstSize);

// Resamples srcW x srcH RGB pixels (rows of srcW * 3 bytes) to dstW x dstH into `dst`
// (dstW * dstH * 3 bytes). Does nothing unless all sizes are at least 1.
// With `workers`, large pictures are resampled in bands of rows on all threads; every output
// row is computed the same way whichever thread does it, so the bytes do not change.
void resampleBSpline(const uint8_t* src, int32_t srcW, int32_t srcH, uint8_t* dst, int32_t dstW,
                     int32_t dstH, WorkerPool* workers = nullptr);

// Where a streamed picture's rows come from, in order from the top: each call fills `count`
// rows of the picture's width * 3 bytes at `rows`. False when the picture cannot be read further.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual bool readRows(uint8_t* const* rows, int32_t count) = 0;
};

enum class ResampleStream { done, sourceFailed, noMemory };

// resampleBSpline over a picture whose rows arrive from `source` a band at a time: only the few
// source rows the filter reads at once are held, and every source row is read, so the source
// comes to its end. The bytes are resampleBSpline's. noMemory (nothing read) when a size is
// below 1 or the rows' memory cannot be had; sourceFailed when the source failed, `dst` then
// being partly written.
ResampleStream resampleBSplineRows(RowSource& source, int32_t srcW, int32_t srcH, uint8_t* dst,
                                   int32_t dstW, int32_t dstH, WorkerPool* workers = nullptr);

}  // namespace kolamo
