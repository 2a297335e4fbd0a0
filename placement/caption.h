// The filename caption: white text with a black outline over a drawn picture.
#pragma once

#include <cstdint>

#include "layout/canvas.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace kolamo {

// Measures `text` and draws it into `canvas` centred on anchor x, its last row at anchor y.
void drawCaption(Platform& platform, Canvas& canvas, TextView text, int32_t anchorX,
                 int32_t anchorY);

}  // namespace kolamo
