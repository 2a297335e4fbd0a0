// Tests a decoded picture must pass before it is given space (the search for a copy of it
// already in the canvas is in duplicate_search.h).
#pragma once

#include <cstdint>

#include "decode/decoded_picture.h"

namespace kolamo {

struct Composition;

// Each prints its line(s) and returns true when the picture passes.
bool testMinimumSize(Composition& k, uint32_t width, uint32_t height);
bool testColour(Composition& k, const DecodedPicture& picture);
bool testBlank(Composition& k, const DecodedPicture& picture);

}  // namespace kolamo
