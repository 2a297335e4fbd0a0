// Ordering the picture list once before the first run: by name or by picture size.
#pragma once

#include "catalogue/catalogue_context.h"
#include "decode/decode_picture.h"

namespace kolamo {

enum class PictureOrder {
  name,
  largestFirst,
  smallestFirst,
  widestFirst,
  narrowestFirst,
  tallestFirst,
  shortestFirst,
};

// Prints the order's message and sorts the whole list. Names compare by UTF-16 code unit with
// '/' taken for the backslash, so a list sorts alike on POSIX and Windows; the size orders read
// each file's header once, not at every comparison, and keep that name order among equal sizes.
// With autorotate the size orders compare the pictures as their orientation tags turn them;
// with moreFormats they read the sizes of the kinds it adds.
void sortPictureList(const CatalogueContext& k, PictureOrder order, const PhotoOptions& photo = {});

}  // namespace kolamo
