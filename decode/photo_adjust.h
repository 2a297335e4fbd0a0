// What a photo's own data asks of its pixels once a reader has delivered them: the turn its
// orientation tag records (`autorotate`) and the conversion of its colour profile to sRGB
// (`colourmanage`).
#pragma once

#include <cstdint>
#include <span>

#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// A turn as one pixel mapping: the picture is first mirrored (`flipX` its columns, `flipY` its
// rows), then transposed when `transpose` is set (its width and height swap).
struct PixelTurn {
  bool transpose = false;
  bool flipX = false;
  bool flipY = false;

  bool none() const { return !transpose && !flipX && !flipY; }
};

// The turn that shows a picture stored with this orientation tag upright; `alreadyFlipped` is
// what the reader itself mirrored (the TIFF reader puts rows and columns in order, without
// turning), which the result takes back first.
PixelTurn turnForOrientation(uint16_t orientation, PixelTurn alreadyFlipped = {});

// What the TIFF reader mirrors for the file's orientation.
PixelTurn tiffReaderFlips(uint16_t orientation);

// Turns the RGB picture in place, or into a fresh buffer when it is transposed; tooLarge (the
// picture unchanged) when that buffer cannot be had.
ReadError turnPicture(DecodedPicture& picture, PixelTurn turn);

enum class ProfileOutcome {
  converted,  // the pixels are sRGB now
  left,       // nothing to do: no profile, or one that does not describe RGB pixels
  broken,     // the profile cannot be used; the pixels are unchanged
};

// Converts the RGB pixels from the ICC profile to sRGB; with `keepKey`, pixels of the key colour
// (255, 0, 255) stay as they are.
ProfileOutcome convertProfileToSrgb(DecodedPicture& picture, std::span<const uint8_t> profile,
                                    bool keepKey);

}  // namespace kolamo
