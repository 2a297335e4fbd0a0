// One decoded picture and the kinds of picture the readers know.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/buffer.h"
#include "platform/picture_limits.h"
#include "platform/rgb_image.h"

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

// A reader's picture: its pixels exactly width * height * 3 bytes, or empty when the reader
// delivered none.
struct DecodedPicture : RgbImage {
  PictureKind kind = PictureKind::unknown;

  // True when the pixels are exactly the picture's width * height * 3 bytes, none missing and
  // none after them: what a reader must deliver.
  bool holdsExactPixels() const { return holdsAllPixels() && pixels.size() == pixelCount() * 3; }
};

}  // namespace kolamo
