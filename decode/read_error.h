// The numeric outcome of a picture read, printed after "Failed reading image file.". 0 is success;
// the other values say why a reader delivered no pixels.
#pragma once

#include <cstdint>

namespace kolamo {

enum class ReadError : int32_t {
  none = 0,
  truncated = 1,    // the file ends before the data it declares
  unsupported = 2,  // a variant of the format this reader does not handle
  tooLarge = 3,     // the declared size exceeds kMaxPicturePixels
  corrupt = 4,      // the data contradicts itself
  library = 5,      // libpng, libjpeg or libtiff refused the file
};

}  // namespace kolamo
