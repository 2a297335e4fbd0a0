// The allocation behind the canvas, the fill buffer, the monitor composite and scaled copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/memory_claim.h"

namespace kolamo {

// Requests of 512 KiB or more are rounded up to a whole number of MiB.
inline size_t roundedBufferSize(size_t bytes) {
  constexpr size_t kRoundFrom = 524288;
  constexpr size_t kMiB = 1048576;
  if (bytes < kRoundFrom) return bytes;
  return (bytes + kMiB - 1) / kMiB * kMiB;
}

struct Buffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;    // the usable size asked for, not the rounded capacity
  MemoryClaim claim;  // its share of the machine's memory

  explicit operator bool() const { return bytes != nullptr; }
  uint8_t* data() { return bytes.get(); }
  const uint8_t* data() const { return bytes.get(); }
};

// Zero-filled buffer of `bytes` bytes; an empty Buffer when the memory cannot be had, or when the
// machine could not hold it beside the other buffers (refused before anything is allocated).
inline Buffer allocateBuffer(size_t bytes) {
  Buffer b;
  const size_t capacity = roundedBufferSize(bytes);
  b.claim = MemoryClaim::take(capacity);
  if (!b.claim.granted()) return b;
  b.bytes.reset(new (std::nothrow) uint8_t[capacity == 0 ? 1 : capacity]());
  if (b.bytes) {
    b.size = bytes;
  } else {
    b.claim = MemoryClaim{};
  }
  return b;
}

// `count` zero-initialised elements for a buffer's side tables (the fill buffer's index); empty
// when the byte count would overflow or the memory cannot be had. The caller accounts for the
// memory with its own MemoryClaim.
template <typename T>
std::unique_ptr<T[]> allocateZeroedArray(size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

}  // namespace kolamo
