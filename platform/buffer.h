// The one way this program gets memory for pictures, picture files, canvases, the fill buffer,
// the composite, scaled copies and the readers' rows: a move-only block of bytes that holds its
// share of the machine's memory. A refusal is an empty Buffer, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/memory_claim.h"

namespace kolamo {

// Requests of 512 KiB or more are rounded up to a whole number of MiB.
inline size_t roundedBufferSize(size_t bytes) {
  constexpr size_t kRoundFrom = 524288;
  constexpr size_t kMiB = 1048576;
  if (bytes < kRoundFrom) return bytes;
  if (bytes > SIZE_MAX - kMiB) return SIZE_MAX;
  return (bytes + kMiB - 1) / kMiB * kMiB;
}

// How a new buffer starts: zeroed, or unwritten for a writer that sets every byte itself (a
// reader filling a picture front to back does not pay for zeroing it first).
enum class BufferStart { zeroed, unwritten };

// Gives a block back the way it was had (with or without huge-page alignment).
struct BufferRelease {
  bool aligned = false;
  void operator()(uint8_t* block) const;
};

class Buffer {
 public:
  Buffer() = default;
  Buffer(Buffer&&) noexcept = default;
  Buffer& operator=(Buffer&&) noexcept = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // True when a block is held (a buffer of 0 bytes holds one too).
  explicit operator bool() const { return bytes_ != nullptr; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  const uint8_t& operator[](size_t i) const { return bytes_[i]; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }

  // Keeps the first `bytes` bytes in use (never more than now); the block stays as it is.
  void shrink(size_t bytes) {
    if (bytes < size_) size_ = bytes;
  }
  // Gives the block and its claim back.
  void reset() { *this = Buffer{}; }

 private:
  friend Buffer allocateBuffer(size_t bytes, BufferStart start);

  std::unique_ptr<uint8_t[], BufferRelease> bytes_;
  size_t size_ = 0;    // the usable size asked for, not the rounded capacity
  MemoryClaim claim_;  // its share of the machine's memory
};

// A buffer of `bytes` bytes; empty when the memory cannot be had, or when the machine could not
// hold it beside the other buffers (refused before anything is allocated). Large blocks start on
// a huge-page boundary and are advised for huge pages: first touching a fresh 36 MiB picture page
// by page costs as much as decoding a fast JPEG.
Buffer allocateBuffer(size_t bytes, BufferStart start = BufferStart::zeroed);

// `count` elements of a trivial type over a Buffer: the side tables of the fill buffer's index,
// a reader's colour table or row pointers. Empty when the byte count would overflow or the
// memory cannot be had.
template <typename T>
class BufferOf {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  BufferOf() = default;
  explicit BufferOf(Buffer bytes) : bytes_(std::move(bytes)) {}

  explicit operator bool() const { return static_cast<bool>(bytes_); }
  size_t size() const { return bytes_.size() / sizeof(T); }
  T* data() { return std::launder(reinterpret_cast<T*>(bytes_.data())); }
  const T* data() const { return std::launder(reinterpret_cast<const T*>(bytes_.data())); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }

 private:
  Buffer bytes_;
};

template <typename T>
BufferOf<T> allocateBufferOf(size_t count, BufferStart start = BufferStart::zeroed) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  if (count > SIZE_MAX / sizeof(T)) return BufferOf<T>{};
  return BufferOf<T>(allocateBuffer(count * sizeof(T), start));
}

// Runs `allocate` (an index build that grows standard containers) and tells whether its memory
// could be had: the one place where a refused allocation of the standard containers becomes a
// return value.
template <typename Allocate>
bool allocationSucceeded(Allocate&& allocate) {
  try {
    std::forward<Allocate>(allocate)();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace kolamo
