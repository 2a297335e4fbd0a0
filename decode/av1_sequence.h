// The largest frame an AV1 stream declares, read from its sequence header: what the AV1 data of
// an AVIF image can really hold, whatever the container's size box says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kolamo {

struct Av1FrameLimit {
  uint32_t width = 0, height = 0;
};

// The max_frame_width / max_frame_height of the first sequence header among the OBUs of `data`
// (low-overhead bitstream format, each OBU with its size); nothing when there is none or it is
// cut short.
std::optional<Av1FrameLimit> av1FrameLimit(std::span<const uint8_t> data);

// Whether the AVIF file declares a grid (an item of type "grid"), whose tiles are smaller than
// the picture they make.
bool avifHasGrid(std::span<const uint8_t> file);

}  // namespace kolamo
