// libtiff's RGBA conversion of a TIFF directory, written into the picture's RGB rows a piece at
// a time instead of into an RGBA raster of the whole image.
#pragma once

#include <tiffio.h>

#include <cstddef>

#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// No single allocation inside libtiff beyond this (a strip or tile buffer of a hostile file).
inline constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 30;

// Converts the current directory of `tif`, which TIFFRGBAImageOK accepts, into `out` (its width
// and height set): the pixels TIFFReadRGBAImageOriented gives with ORIENTATION_TOPLEFT and
// stop-on-error, as RGB, converted at most `piecePixels` pixels at a time (0: all at once, through
// an RGBA raster of the whole image, which is also what a libtiff other than 4.5 gets); with
// pinkAlpha, pixels whose alpha is below 128 become (255, 0, 255). Returns none, or why there is
// no picture (tooLarge when memory cannot be had, library when libtiff fails), with `out.pixels`
// then empty.
ReadError convertTiffToRgb(TIFF* tif, DecodedPicture& out, size_t piecePixels, bool pinkAlpha);

}  // namespace kolamo
