// The formats that phones and browsers save today, read under `moreformats`: WebP through
// libwebp, HEIC/HEIF through libheif, AVIF through libavif. Each reader takes the whole file,
// delivers 24-bit RGB like the others, checks the declared size against kMaxPicturePixels
// before any pixel memory is taken, and reads only the first frame of an animation. A pixel's
// alpha turns into the key colour (255, 0, 255) below 128 with pinkalpha; without it the
// picture is blended onto black, as a PNG without a bKGD chunk is.
#pragma once

#include <cstdint>
#include <span>

#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

bool readWebp(std::span<const uint8_t> file, bool pinkAlpha, DecodedPicture& out, ReadError& error);
bool webpDimensions(std::span<const uint8_t> file, Dimensions& out);

// True where the build reads HEIF and AVIF and libheif and libavif load (they are opened at the
// first such file); elsewhere (Windows, or a machine without them) their readers fail with
// ReadError::unsupported and their header queries with false.
bool heifAndAvifReadable();

// False with ReadError::unsupported where the build has no such library (Windows) or it cannot
// be loaded.
bool readHeif(std::span<const uint8_t> file, bool pinkAlpha, DecodedPicture& out, ReadError& error);
bool heifDimensions(std::span<const uint8_t> file, Dimensions& out);
bool readAvif(std::span<const uint8_t> file, bool pinkAlpha, DecodedPicture& out, ReadError& error);
bool avifDimensions(std::span<const uint8_t> file, Dimensions& out);

// Turns `count` RGBA pixels at the start of `pixels` into RGB in place, as above.
void rgbaToRgb(uint8_t* pixels, uint64_t count, bool pinkAlpha);

// One row of RGBA samples appended to `out` as RGB, as above.
void rgbaRowToRgb(const uint8_t* rgba, uint8_t* out, uint32_t count, bool pinkAlpha);

}  // namespace kolamo
