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

// Prints the order's message and sorts the whole list. The size orders read each file's header
// once, not at every comparison.
// With `turnedSizes` the size orders compare the pictures as their orientation tags turn them.
void sortPictureList(const CatalogueContext& k, PictureOrder order, bool turnedSizes = false);

}  // namespace kolamo
