// Memory advice: Windows has no advice for ordinary allocations (its large pages need a
// privilege and a separate allocation), so there is nothing to do. And the size of physical
// memory.
#include <windows.h>

#include "platform/memory_claim.h"
#include "platform/platform.h"

namespace kolamo {

void adviseHugePages(void*, size_t) {}

// The Windows heap already hands blocks of this size to the system and back.
void returnLargeBlocksWhenFreed() {}

uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

}  // namespace kolamo
