// The size check and the pixel buffer of every reader, in one place.
#include "decode/picture_buffer.h"

namespace kolamo {

ReadError checkPictureSize(uint64_t width, uint64_t height) {
  // With both factors below 2^32 the product fits in 64 bits.
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > kMaxPicturePixels) {
    return ReadError::tooLarge;
  }
  return ReadError::none;
}

ReadError allocatePixels(Buffer& pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  pixels.reset();
  if (checkPictureSize(width, height) != ReadError::none || bytesPerPixel > 4)
    return ReadError::tooLarge;
  // At most 2^28 pixels of 4 bytes: the count fits in 64 bits and, where size_t has 32, is
  // refused by the allocation itself.
  const uint64_t bytes = uint64_t{width} * height * bytesPerPixel;
  if (bytes > SIZE_MAX) return ReadError::tooLarge;
  pixels = allocateBuffer(static_cast<size_t>(bytes), BufferStart::unwritten);
  return pixels ? ReadError::none : ReadError::tooLarge;
}

}  // namespace kolamo
