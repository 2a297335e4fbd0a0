// The picture kind of a file, told by its contents.
#pragma once

#include <cstdint>
#include <span>

#include "decode/decoded_picture.h"
#include "platform/text.h"

namespace kolamo {

// Identification by contents: the first bytes, the file name (for TGA) and the file's last
// 18 bytes (the TGA 2.0 footer). Returns PictureKind::unknown when nothing supported matched.
// With `moreFormats`, WebP, HEIF and AVIF are recognised too, before the TGA rule.
PictureKind identifyPicture(std::span<const uint8_t> head, TextView path,
                            std::span<const uint8_t> tail, bool moreFormats = false);

}  // namespace kolamo
