// A read position over untrusted bytes. Every read checks the bounds first: a read that would pass
// the end fails and leaves the position where it was, so nothing is ever made up from thin air.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kolamo {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t position() const { return pos_; }
  size_t size() const { return bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }

  // False when `offset` lies beyond the end; the end itself is a valid position.
  [[nodiscard]] bool seek(uint64_t offset) {
    if (offset > bytes_.size()) return false;
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  [[nodiscard]] bool skip(uint64_t count) {
    if (count > remaining()) return false;
    pos_ += static_cast<size_t>(count);
    return true;
  }
  // The next `count` bytes as a view into the underlying span; false when fewer are left.
  [[nodiscard]] bool take(uint64_t count, std::span<const uint8_t>& out) {
    if (count > remaining()) return false;
    out = bytes_.subspan(pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return true;
  }

  [[nodiscard]] bool u8(uint8_t& v) {
    if (pos_ >= bytes_.size()) return false;
    v = bytes_[pos_++];
    return true;
  }
  [[nodiscard]] bool le16(uint16_t& v) { return little(v); }
  [[nodiscard]] bool le32(uint32_t& v) { return little(v); }
  [[nodiscard]] bool be16(uint16_t& v) { return big(v); }
  [[nodiscard]] bool be32(uint32_t& v) { return big(v); }
  [[nodiscard]] bool le32(int32_t& v) {
    uint32_t u = 0;
    if (!little(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }

 private:
  template <typename T>
  bool little(T& v) {
    if (sizeof(T) > remaining()) return false;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{bytes_[pos_ + i]} << (8 * i));
    v = value;
    pos_ += sizeof(T);
    return true;
  }
  template <typename T>
  bool big(T& v) {
    if (sizeof(T) > remaining()) return false;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | bytes_[pos_ + i]);
    v = value;
    pos_ += sizeof(T);
    return true;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace kolamo
