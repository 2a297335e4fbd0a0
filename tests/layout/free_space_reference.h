// The free-space search written pixel by pixel, step for step as the design describes it, to
// check the indexed search against.
#pragma once

#include <cstdint>

#include "layout/free_space_search.h"

namespace kolamo::testing {

// Scans `bytes` (width x height, row-major, non-zero filled) and selects a candidate; the same
// results, messages, errorCode and generator draws as findFreeRect on a present buffer.
int32_t referenceFindFreeRect(const uint8_t* bytes, int32_t width, int32_t height,
                              TargetRect& target, int32_t minWidth, int32_t minHeight,
                              const FreeSpaceOptions& options, FreeSpaceContext& ctx);

}  // namespace kolamo::testing
