// Readers of our own for BMP, PCX, PSD and TGA, and the header queries of every kind. Each takes
// the whole file as bytes. A reader returns false when it delivers no pixels; `error` then holds
// a non-zero code (see decode/read_error.h).
#pragma once

#include <cstdint>
#include <span>

#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// With pinkAlpha, a pixel the file marks as transparent becomes (255, 0, 255); which pixels
// those are is said beside each reader. PCX has no transparency.
bool readBmp(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error,
             bool pinkAlpha = false);
bool readPcx(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error);
bool readPsd(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error,
             bool pinkAlpha = false);
bool readTga(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error,
             bool pinkAlpha = false);

// Header queries: true and the size when the header could be read.
bool bmpDimensions(std::span<const uint8_t> file, Dimensions& out);
bool pcxDimensions(std::span<const uint8_t> file, Dimensions& out);
bool psdDimensions(std::span<const uint8_t> file, Dimensions& out);
bool tgaDimensions(std::span<const uint8_t> file, Dimensions& out);

}  // namespace kolamo
