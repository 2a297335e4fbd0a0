// Ordering the picture list once before the first run: by name or by picture size.
#pragma once

namespace kolamo {

struct Kolamo;

enum class PictureOrder {
  name, largestFirst, smallestFirst, widestFirst, narrowestFirst, tallestFirst, shortestFirst,
};

// Prints the order's message and sorts the whole list. The size orders read each file's header
// once, not at every comparison.
void sortPictureList(Kolamo& k, PictureOrder order);

}  // namespace kolamo
