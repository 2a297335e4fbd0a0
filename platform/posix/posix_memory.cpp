// Memory advice through madvise and the allocator, and the size of physical memory.
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>

#include "platform/memory_claim.h"
#include "platform/platform.h"

namespace kolamo {

void adviseHugePages(void* start, size_t bytes) {
#ifdef MADV_HUGEPAGE
  // madvise takes whole pages: only those lying entirely inside the block are advised.
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  // A fixed threshold: by default glibc raises it to the size of each large block freed, after
  // which blocks of that size stay in the heap.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

uint64_t physicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace kolamo
