// One decoded picture: 24-bit RGB, rows top-down, width * 3 bytes per row without padding.
#pragma once

#include <cstdint>
#include <vector>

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
};

// The largest picture any reader will decode. Larger declared sizes fail before allocating.
inline constexpr uint64_t kMaxPicturePixels = 1ull << 28;  // 268 megapixels, 768 MiB of RGB
// Picture files larger than this are not read at all.
inline constexpr uint64_t kMaxPictureFileBytes = 1ull << 30;

struct DecodedPicture {
  std::vector<uint8_t> pixels;  // empty: the reader delivered no pixels
  uint32_t width = 0;
  uint32_t height = 0;
  PictureKind kind = PictureKind::unknown;

  bool hasPixels() const { return !pixels.empty(); }
};

}  // namespace kolamo
