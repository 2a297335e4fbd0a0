// JPEG pictures through libjpeg, from the file's bytes in memory.
#pragma once

#include <cstdint>
#include <span>

#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// Decodes to 24-bit RGB, greyscale, CMYK and YCCK files included. Returns false with no pixels
// and a ReadError in `error`; width and height are set once the header was read.
bool readJpeg(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error);

// The size from the frame header; false when libjpeg cannot read the header.
bool jpegDimensions(std::span<const uint8_t> file, Dimensions& out);

}  // namespace kolamo
