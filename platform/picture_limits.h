// The size limits of the pictures the program reads: the readers, the desktop backends that
// read a wallpaper back and the drawing step keep to the same ones.
#pragma once

#include <cstdint>

namespace kolamo {

// The largest picture any reader will decode. Larger declared sizes fail before allocating.
inline constexpr uint64_t kMaxPicturePixels = 1ull << 28;  // 268 megapixels, 768 MiB of RGB
// Picture files larger than this are not read at all.
inline constexpr uint64_t kMaxPictureFileBytes = 1ull << 30;

}  // namespace kolamo
