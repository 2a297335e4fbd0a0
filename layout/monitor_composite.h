// Copying one monitor's picture into the image of the whole virtual desktop.
#pragma once

#include <cstdint>

#include "layout/canvas.h"

namespace kolamo {

// Copies every pixel (x, y) of `part` to (x + left - offsetX, y + top - offsetY) of `composite`,
// wrapped around the composite's width and height the way a wallpaper repeated from the
// primary monitor's corner shows it. Nothing is copied when either image is absent.
void copyMonitorIntoComposite(const Canvas& part, Canvas& composite, int32_t left, int32_t top,
                              int32_t offsetX, int32_t offsetY);

}  // namespace kolamo
