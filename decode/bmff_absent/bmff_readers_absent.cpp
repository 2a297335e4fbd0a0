// Where libheif and libavif are not built (Windows): HEIC/HEIF and AVIF files are identified
// and fail as a variant this build does not read.
#include "decode/more_formats.h"

namespace kolamo {

bool heifAndAvifReadable() { return false; }

bool readHeif(std::span<const uint8_t>, bool, DecodedPicture&, ReadError& error) {
  error = ReadError::unsupported;
  return false;
}
bool heifDimensions(std::span<const uint8_t>, Dimensions&) { return false; }
bool readAvif(std::span<const uint8_t>, bool, DecodedPicture&, ReadError& error) {
  error = ReadError::unsupported;
  return false;
}
bool avifDimensions(std::span<const uint8_t>, Dimensions&) { return false; }

}  // namespace kolamo
