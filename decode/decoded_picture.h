// One decoded picture: 24-bit RGB, rows top-down, width * 3 bytes per row without padding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "platform/picture_limits.h"

namespace kolamo {

// The numeric kinds of the type identification; every other value counts as unidentified.
enum class PictureKind : int32_t {
  unknown = 0,
  bmp = 1,
  gif = 2,
  jpeg = 3,
  png = 4,
  pcx = 5,
  tiff = 6,
  psd = 10,
  tga = 14,
};

// Memory for picture-sized buffers; throws std::bad_alloc like operator new. Large blocks are
// aligned and advised for huge pages: first touching a fresh 36 MiB picture page by page costs as
// much as decoding a fast JPEG.
void* allocateLargeBytes(size_t bytes);
void releaseLargeBytes(void* block, size_t bytes);

// An allocator whose new elements are left default-initialised, i.e. unwritten for bytes: a
// reader that writes every pixel does not pay for zeroing the buffer first.
template <typename T>
struct LargeBufferAllocator {
  using value_type = T;

  LargeBufferAllocator() = default;
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocateLargeBytes(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { releaseLargeBytes(p, n * sizeof(T)); }

  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }

  friend bool operator==(const LargeBufferAllocator&, const LargeBufferAllocator&) { return true; }
};

// Bytes of a picture or a picture file. resize() leaves new bytes unwritten; assign(n, 0) zeroes.
using PixelBytes = std::vector<uint8_t, LargeBufferAllocator<uint8_t>>;

// Byte-wise equality with plain byte vectors, which tests and callers compare pixels against.
inline bool operator==(const PixelBytes& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

struct DecodedPicture {
  PixelBytes pixels;  // empty: the reader delivered no pixels
  uint32_t width = 0;
  uint32_t height = 0;
  PictureKind kind = PictureKind::unknown;

  bool hasPixels() const { return !pixels.empty(); }
};

}  // namespace kolamo
