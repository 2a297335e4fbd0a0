#include "layout/fill_buffer.h"

namespace kolamo {

bool createFillBuffer(FillBuffer&, int32_t, int32_t) { return false; }
void markFilled(FillBuffer&, int32_t, int32_t, int32_t, int32_t) {}
void restrictToRect(FillBuffer&, int32_t, int32_t, int32_t, int32_t) {}
int32_t findFreeRect(FillBuffer&, int32_t, int32_t, TargetRect&, int32_t, int32_t,
                     const FreeSpaceOptions&, FreeSpaceContext&) {
  return 0;
}

}  // namespace kolamo
