// One decoded picture: 24-bit RGB, rows top-down, width * 3 bytes per row without padding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/buffer.h"
#include "platform/picture_limits.h"

namespace kolamo {

// The numeric kinds of the type identification; every other value counts as unidentified.
enum class PictureKind : int32_t {
  unknown = 0,
  bmp = 1,
  gif = 2,
  jpeg = 3,
  png = 4,
  pcx = 5,
  tiff = 6,
  psd = 10,
  tga = 14,
  // Read only under moreformats; numbers of our own, beyond the kit's.
  webp = 100,
  heif = 101,
  avif = 102,
};

struct DecodedPicture {
  Buffer pixels;  // empty: the reader delivered no pixels
  uint32_t width = 0;
  uint32_t height = 0;
  PictureKind kind = PictureKind::unknown;

  bool hasPixels() const { return !pixels.empty(); }
};

}  // namespace kolamo
