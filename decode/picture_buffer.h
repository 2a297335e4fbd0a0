// The size check and the pixel buffer of every reader, in one place.
#pragma once

#include <cstdint>

#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// none when width x height stays within kMaxPicturePixels, else tooLarge.
ReadError checkPictureSize(uint64_t width, uint64_t height);

// Gives `pixels` width x height pixels of `bytesPerPixel` bytes (at most 4), left unwritten:
// the caller writes every byte, or zeroes the buffer first. Returns tooLarge with `pixels` empty
// when the size is beyond the cap or the memory cannot be had.
ReadError allocatePixels(Buffer& pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel = 3);

}  // namespace kolamo
