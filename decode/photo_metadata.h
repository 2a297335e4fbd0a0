// What a photo carries beside its pixels: the orientation its camera recorded and its embedded
// colour profile, found in the file's bytes (JPEG markers, PNG chunks, the TIFF directory).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "decode/decoded_picture.h"

namespace kolamo {

// A colour profile larger than this is not taken: real ones are a few KiB, a camera's rarely
// above a MiB.
inline constexpr size_t kMaxColourProfileBytes = size_t{4} << 20;

// The orientation tag (1 to 8) of the file's EXIF data, or of a TIFF file's first directory; 1
// when there is none or its value is outside 1 to 8.
uint16_t photoOrientation(std::span<const uint8_t> file, PictureKind kind);

enum class ProfileFound {
  none,    // the file carries no profile
  found,   // `profile` holds it
  broken,  // it is there but cut, inconsistent or larger than kMaxColourProfileBytes
};

// The embedded ICC profile: JPEG APP2 "ICC_PROFILE" segments joined in their order, a PNG's
// iCCP chunk inflated, a TIFF's InterColorProfile tag. `profile` is empty unless found.
ProfileFound embeddedColourProfile(std::span<const uint8_t> file, PictureKind kind,
                                   std::vector<uint8_t>& profile);

}  // namespace kolamo
