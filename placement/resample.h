// Resampling RGB pictures with the cubic B-spline filter.
#pragma once

#include <cstdint>

namespace kolamo {

// Resamples srcW x srcH RGB pixels (rows of srcW * 3 bytes) to dstW x dstH into `dst`
// (dstW * dstH * 3 bytes). All sizes must be at least 1.
void resampleBSpline(const uint8_t* src, int32_t srcW, int32_t srcH, uint8_t* dst, int32_t dstW,
                     int32_t dstH);

}  // namespace kolamo
