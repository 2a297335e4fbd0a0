// Ordering the picture list once before the first run: by name or by picture size.
#pragma once

#include "catalogue/catalogue_context.h"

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
void sortPictureList(const CatalogueContext& k, PictureOrder order);

}  // namespace kolamo
