// Buffers in tests: made from plain bytes, compared with plain bytes and printed as bytes. The
// comparison and the printer live in the Buffer's namespace, where GoogleTest's assertions find
// them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <span>
#include <vector>

#include "decode/decoded_picture.h"
#include "platform/buffer.h"

namespace kolamo {

// A buffer holding a copy of `bytes`; empty (and failing the test) when it cannot be had.
inline Buffer bufferOf(std::span<const uint8_t> bytes) {
  Buffer b = allocateBuffer(bytes.size(), BufferStart::unwritten);
  if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), bytes.size());
  return b;
}
inline Buffer bufferOf(std::initializer_list<uint8_t> bytes) {
  return bufferOf(std::span<const uint8_t>(bytes.begin(), bytes.size()));
}
// `count` bytes of `value`.
inline Buffer bufferOf(size_t count, uint8_t value) {
  Buffer b = allocateBuffer(count, BufferStart::unwritten);
  std::fill(b.begin(), b.end(), value);
  return b;
}

inline std::vector<uint8_t> bytesOf(const Buffer& b) { return {b.begin(), b.end()}; }

// A picture is move-only; tests that keep one and hand it on take a copy.
inline DecodedPicture copyOf(const DecodedPicture& p) {
  DecodedPicture c;
  c.pixels = bufferOf(std::span<const uint8_t>(p.pixels.data(), p.pixels.size()));
  c.width = p.width;
  c.height = p.height;
  c.kind = p.kind;
  return c;
}

inline bool operator==(const Buffer& a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
inline bool operator==(const Buffer& a, const std::vector<uint8_t>& b) {
  return a == std::span<const uint8_t>(b);
}
inline bool operator==(const Buffer& a, const Buffer& b) {
  return a == std::span<const uint8_t>(b.data(), b.size());
}

// The size and the first bytes, enough to see where two buffers part.
inline void PrintTo(const Buffer& b, std::ostream* os) {
  *os << b.size() << " bytes {";
  const size_t shown = std::min<size_t>(b.size(), 24);
  for (size_t i = 0; i < shown; ++i) *os << (i ? ", " : "") << int(b[i]);
  *os << (shown < b.size() ? ", ...}" : "}");
}

}  // namespace kolamo
