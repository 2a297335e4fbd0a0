#include "platform/buffer.h"

#include <cstring>

#include "platform/platform.h"

namespace kolamo {
namespace {

// The huge-page size of x86-64 (and of arm64 with 4 KiB pages).
constexpr size_t kHugePageBytes = size_t{2} << 20;
// From one huge page on: a block of a few MiB (a photo's file bytes, a band of rows) is filled
// right after it is taken, and its first touches cost fewer faults on huge pages (about 8 ms of a
// 12 Mpx JPEG's wallpaper); a smaller block would hold none.
constexpr size_t kAdviseFromBytes = kHugePageBytes;

}  // namespace

void BufferRelease::operator()(uint8_t* block) const {
  if (aligned) {
    ::operator delete[](block, std::align_val_t{kHugePageBytes});
  } else {
    ::operator delete[](block);
  }
}

Buffer allocateBuffer(size_t bytes, BufferStart start) {
  Buffer b;
  const size_t capacity = roundedBufferSize(bytes);
  // SIZE_MAX is the rounding's sign that the request would overflow.
  if (capacity == SIZE_MAX) return b;
  b.claim_ = MemoryClaim::take(capacity);
  if (!b.claim_.granted()) return b;
  const bool aligned = capacity >= kAdviseFromBytes;
  void* block = aligned ? ::operator new[](capacity, std::align_val_t{kHugePageBytes}, std::nothrow)
                        : ::operator new[](capacity == 0 ? 1 : capacity, std::nothrow);
  if (block == nullptr) {
    // Returns the share at once, so a failed allocation does not count against other buffers.
    b.claim_ = MemoryClaim{};
    return b;
  }
  // Advised before the memset, whose writes are the first touch of the pages.
  if (aligned) adviseHugePages(block, capacity);
  if (start == BufferStart::zeroed) std::memset(block, 0, bytes);
  b.bytes_ = std::unique_ptr<uint8_t[], BufferRelease>(static_cast<uint8_t*>(block),
                                                       BufferRelease{aligned});
  b.size_ = bytes;
  return b;
}

}  // namespace kolamo
