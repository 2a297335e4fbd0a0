// The program's own GIF reader: the first image of a GIF87a or GIF89a file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/decoded_picture.h"
#include "platform/console.h"

namespace kolamo {

// One LZW table entry: the string of its prefix code followed by `suffix`.
struct GifCode {
  int16_t prefix = -1;  // -1 for the root codes
  uint8_t suffix = 0;
  int16_t length = 0;  // number of indices in the string
};

inline constexpr int kGifTableSize = 4096;

struct GifDecoderState {
  std::array<uint8_t, 256 * 3> colourTable{};  // never cleared between files
  std::array<GifCode, kGifTableSize> codeTable{};
  std::array<uint8_t, kGifTableSize> stringBuffer{};
};

// Decodes the first image onto a black buffer the size of the logical screen; its transparent
// pixels stay black, or with pinkAlpha become (255, 0, 255). Returns false (and no pixels) on
// the failures of the format; width and height are set once the screen descriptor has been read.
bool decodeGif(std::span<const uint8_t> file, GifDecoderState& state, Console& console,
               Buffer& pixels, uint32_t& width, uint32_t& height, bool pinkAlpha = false);

}  // namespace kolamo
