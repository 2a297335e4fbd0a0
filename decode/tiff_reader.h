// TIFF pictures through libtiff, from the file's bytes in memory. Only the first image of the
// file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// Most pixels libtiff's RGBA conversion turns into RGBA at once: 1 MiB of it.
inline constexpr size_t kTiffPiecePixels = size_t{1} << 18;

// Decodes the first image to 24-bit RGB, top row first. Returns false with no pixels and a
// ReadError in `error`; width and height are set once the first directory was read. The layouts
// that go through libtiff's RGBA conversion are converted `piecePixels` pixels at a time (tests
// make the pieces small to cut every strip and tile); 0 converts the whole image into an RGBA
// raster at once, as is done anyway for a libtiff other than the one the pieces are cut for.
// With pinkAlpha, a pixel whose alpha (associated or unassociated, as libtiff's RGBA conversion
// gives it) is below 128 becomes (255, 0, 255); the others keep the colour they have without it.
bool readTiff(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error,
              size_t piecePixels = kTiffPiecePixels, bool pinkAlpha = false);

// The size of the first image; false when libtiff cannot read its directory.
bool tiffDimensions(std::span<const uint8_t> file, Dimensions& out);

}  // namespace kolamo
