// TIFF pictures through libtiff, from the file's bytes in memory. Only the first image of the
// file is read.
#pragma once

#include <cstdint>
#include <span>

#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// Decodes the first image to 24-bit RGB, top row first. Returns false with no pixels and a
// ReadError in `error`; width and height are set once the first directory was read.
bool readTiff(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error);

// The size of the first image; false when libtiff cannot read its directory.
bool tiffDimensions(std::span<const uint8_t> file, Dimensions& out);

}  // namespace kolamo
