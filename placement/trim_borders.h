// trim: the borders of a picture that hold only the key colour (what reads as transparent under
// pinkalpha) are cut away before it is tested, searched for and placed; the cut is kept in its
// page offsets, so the map and the atlas still place it in its whole picture.
#pragma once

#include <cstdint>

#include "decode/decoded_picture.h"
#include "decode/png_offsets.h"

namespace kolamo {

// The part of a picture that is kept: its left and top columns and rows cut, and its size.
struct TrimCut {
  uint32_t left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel that is not the key colour (255, 0, 255); a
// picture of the key colour alone keeps its top-left pixel.
TrimCut keyColourCut(const DecodedPicture& picture);

// Cuts `picture` to `cut`; false (the picture unchanged) when the memory cannot be had.
bool cutPicture(DecodedPicture& picture, const TrimCut& cut);

// The page offsets after the cut of a w x h picture: the page is the vpAg page, or the whole
// picture without one; the offset in it moves by the cut. `present` marks both chunks as read
// (for the atlas, which leaves out what is absent); the map keeps the flags the file gave.
void offsetsAfterCut(PngOffsets& offsets, const TrimCut& cut, uint32_t w, uint32_t h, bool present);

}  // namespace kolamo
