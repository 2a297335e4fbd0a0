// PNG pictures through libpng, from the file's bytes in memory.
#pragma once

#include <cstdint>
#include <span>

#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// Decodes to 24-bit RGB: palette and grey expanded, 16-bit samples reduced to their high byte.
// Transparent pixels are blended onto the bKGD colour (black without one); with pinkAlpha,
// pixels of alpha below 128 become (255, 0, 255) and the others keep their colour. Returns
// false with no pixels and a ReadError in `error`; width and height are set once the header
// was read.
bool readPng(std::span<const uint8_t> file, bool pinkAlpha, DecodedPicture& out, ReadError& error);

// The size in the IHDR chunk; false when the file does not begin with a PNG header.
bool pngDimensions(std::span<const uint8_t> file, Dimensions& out);

}  // namespace kolamo
