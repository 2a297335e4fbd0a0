// Picture-sized memory. A fresh picture buffer is written once, front to back, by its reader; on
// 4 KiB pages that first touch alone costs a page fault every 4 KiB, a fifth of the time of a fast
// JPEG decode. Large blocks therefore start on a huge-page boundary and are advised for huge
// pages, and nothing is zeroed that the reader overwrites anyway.
#include "decode/picture_buffer.h"

#include <new>

#include "platform/buffer.h"
#include "platform/platform.h"

namespace kolamo {
namespace {

// The huge-page size of x86-64 (and of arm64 with 4 KiB pages).
constexpr size_t kHugePageBytes = size_t{2} << 20;
// Smaller blocks would waste much of the alignment and gain little.
constexpr size_t kAdviseFromBytes = 2 * kHugePageBytes;

}  // namespace

void* allocateLargeBytes(size_t bytes) {
  if (bytes < kAdviseFromBytes) return ::operator new(bytes);
  void* block = ::operator new (bytes, std::align_val_t{kHugePageBytes});
  adviseHugePages(block, bytes);
  return block;
}

void releaseLargeBytes(void* block, size_t bytes) {
  if (bytes < kAdviseFromBytes) {
    ::operator delete(block);
  } else {
    ::operator delete (block, std::align_val_t{kHugePageBytes});
  }
}

ReadError checkPictureSize(uint64_t width, uint64_t height) {
  // With both factors below 2^32 the product fits in 64 bits.
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > kMaxPicturePixels) {
    return ReadError::tooLarge;
  }
  return ReadError::none;
}

ReadError allocatePixels(PixelBytes& pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel) {
  pixels.clear();
  if (checkPictureSize(width, height) != ReadError::none || bytesPerPixel > 4)
    return ReadError::tooLarge;
  const uint64_t bytes = uint64_t{width} * height * bytesPerPixel;
  if (bytes > SIZE_MAX) return ReadError::tooLarge;
  if (!tryResize(pixels, static_cast<size_t>(bytes))) {
    pixels.clear();
    return ReadError::tooLarge;
  }
  return ReadError::none;
}

}  // namespace kolamo
