// Tests a decoded picture must pass before it is given space (the search for a copy of it
// already in the canvas is in duplicate_search.h).
#pragma once

#include <cstdint>

#include "decode/decoded_picture.h"
#include "placement/settings.h"
#include "platform/console.h"

namespace kolamo {

// Each prints its line(s) and returns true when the picture passes.
bool testMinimumSize(Console& console, const Settings& settings, uint32_t width, uint32_t height);
bool testColour(Console& console, const DecodedPicture& picture);
bool testBlank(Console& console, const DecodedPicture& picture);

}  // namespace kolamo
