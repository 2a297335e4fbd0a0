// The filename caption: white text with a black outline over a drawn picture.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace kolamo {

struct Kolamo;

// Measures `text` and draws it into k.canvas centred on anchor x, its last row at anchor y.
void drawCaption(Kolamo& k, TextView text, int32_t anchorX, int32_t anchorY);

}  // namespace kolamo
