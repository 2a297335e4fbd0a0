// The free-space search: where in the fill buffer the next picture goes.
#pragma once

#include <cstdint>

#include "layout/fill_buffer.h"
#include "platform/console.h"
#include "platform/random.h"

namespace kolamo {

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

// The most candidates one search collects; the scan ends when it holds this many.
inline constexpr int32_t kMaxFreeRects = 128;

// The free-space search. When the buffer is absent it is created at areaWidth x areaHeight,
// `target` becomes the whole area and the result is 1. Otherwise the result is the number of
// candidates (1 to 128) with `target` the selected one, 0 when no free space of the minimum
// size is left, or -1 (only with noScale) when free space exists but none is large enough;
// both 0 and -1 leave `target` unchanged and set errorCode to 99.
// A buffer that cannot be created gives 0 with the buffer still absent, nothing printed and
// errorCode untouched: the caller reports the allocation failure.
int32_t findFreeRect(FillBuffer& fill, int32_t areaWidth, int32_t areaHeight, TargetRect& target,
                     int32_t minWidth, int32_t minHeight, const FreeSpaceOptions& options,
                     FreeSpaceContext& ctx);

}  // namespace kolamo
