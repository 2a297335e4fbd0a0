// RGB pixels put into a drawable of a TrueColor visual.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

namespace kolamo {

// True for the visuals whose pixels we can compose from the RGB channel masks.
bool canDrawRgbOn(const Visual* visual, int depth);

// Puts w*h RGB pixels (rows `rowBytes` apart, top-down) at (left, top) of `drawable`, converted
// to `visual`; false when the visual is not a TrueColor one of depth 15 to 32 or the image cannot
// be made. The position must fit the protocol's 16 bits.
bool putRgb(::Display* x, Drawable drawable, Visual* visual, int depth, int32_t left, int32_t top,
            int32_t w, int32_t h, const uint8_t* rgb, size_t rowBytes);

}  // namespace kolamo
