// Memory advice: Windows has no advice for ordinary allocations (its large pages need a
// privilege and a separate allocation), so there is nothing to do.
#include "platform/platform.h"

namespace kolamo {

void adviseHugePages(void*, size_t) {}

}  // namespace kolamo
