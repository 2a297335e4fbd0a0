#include "decode/av1_sequence.h"

#include <cstring>

namespace kolamo {
namespace {

constexpr uint8_t kSequenceHeader = 1;

// Bits of a byte span, most significant first; reading past the end sets `failed`.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> data) : data_(data) {}
  uint32_t read(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      if (at_ >= data_.size() * 8) {
        failed = true;
        return 0;
      }
      v = v << 1 | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1);
      ++at_;
    }
    return v;
  }
  // An unsigned value of the variable-length code (timing info's ticks).
  void skipUvlc() {
    int zeros = 0;
    while (!failed && read(1) == 0 && zeros < 32) ++zeros;
    read(zeros);
  }
  bool failed = false;

 private:
  std::span<const uint8_t> data_;
  size_t at_ = 0;
};

std::optional<Av1FrameLimit> sequenceLimit(std::span<const uint8_t> payload) {
  Bits b(payload);
  b.read(3);             // seq_profile
  b.read(1);             // still_picture
  if (b.read(1) != 0) {  // reduced_still_picture_header
    b.read(5);           // seq_level_idx[0]
  } else {
    bool decoderModelInfo = false;
    uint32_t bufferDelayLength = 0;
    if (b.read(1) != 0) {                // timing_info_present_flag
      b.read(32);                        // num_units_in_display_tick
      b.read(32);                        // time_scale
      if (b.read(1) != 0) b.skipUvlc();  // equal_picture_interval, num_ticks_per_picture
      decoderModelInfo = b.read(1) != 0;
      if (decoderModelInfo) {
        bufferDelayLength = b.read(5) + 1;
        b.read(32);  // num_units_in_decoding_tick
        b.read(5);   // buffer_removal_time_length_minus_1
        b.read(5);   // frame_presentation_time_length_minus_1
      }
    }
    const bool initialDisplayDelay = b.read(1) != 0;
    const uint32_t points = b.read(5) + 1;
    for (uint32_t i = 0; i < points && !b.failed; ++i) {
      b.read(12);                    // operating_point_idc
      if (b.read(5) > 7) b.read(1);  // seq_level_idx, seq_tier
      if (decoderModelInfo && b.read(1) != 0) {
        b.read(static_cast<int>(bufferDelayLength));  // decoder_buffer_delay
        b.read(static_cast<int>(bufferDelayLength));  // encoder_buffer_delay
        b.read(1);                                    // low_delay_mode_flag
      }
      if (initialDisplayDelay && b.read(1) != 0) b.read(4);
    }
  }
  const int widthBits = static_cast<int>(b.read(4)) + 1;
  const int heightBits = static_cast<int>(b.read(4)) + 1;
  const uint64_t width = uint64_t{b.read(widthBits)} + 1;
  const uint64_t height = uint64_t{b.read(heightBits)} + 1;
  if (b.failed) return std::nullopt;
  return Av1FrameLimit{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

}  // namespace

std::optional<Av1FrameLimit> av1FrameLimit(std::span<const uint8_t> data) {
  size_t at = 0;
  while (at < data.size()) {
    const uint8_t header = data[at++];
    const uint8_t type = (header >> 3) & 15;
    if ((header & 0x80) != 0) return std::nullopt;  // forbidden bit
    if ((header & 4) != 0) ++at;                    // extension header
    if ((header & 2) == 0) return std::nullopt;     // no size: not the format AVIF uses
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) {
      if (at >= data.size()) return std::nullopt;
      const uint8_t byte = data[at++];
      size |= uint64_t{byte & 0x7Fu} << (7 * i);
      if ((byte & 0x80) == 0) break;
    }
    if (size > data.size() - std::min(at, data.size())) return std::nullopt;
    if (type == kSequenceHeader) return sequenceLimit(data.subspan(at, static_cast<size_t>(size)));
    at += static_cast<size_t>(size);
  }
  return std::nullopt;
}

bool avifHasGrid(std::span<const uint8_t> file) {
  // An item information entry (version 2 or 3): its size and name, version and flags, the item's
  // id (16 or 32 bits), its protection index, then its type.
  for (size_t at = 4; at + 4 <= file.size(); ++at) {
    if (std::memcmp(file.data() + at, "infe", 4) != 0) continue;
    const size_t body = at + 4;
    if (body + 1 > file.size()) break;
    const uint8_t version = file[body];
    const size_t type = body + 4 + (version >= 3 ? 4 : 2) + 2;
    if (version >= 2 && type + 4 <= file.size() &&
        std::memcmp(file.data() + type, "grid", 4) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace kolamo
