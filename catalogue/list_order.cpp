#include "catalogue/list_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "decode/decode_picture.h"

namespace kolamo {
namespace {

const char16_t* messageFor(PictureOrder order) {
  switch (order) {
    case PictureOrder::name:
      return u"Sorting file list...\n";
    case PictureOrder::largestFirst:
      return u"Sorting file list by largest image...\n";
    case PictureOrder::smallestFirst:
      return u"Sorting file list by smallest image...\n";
    case PictureOrder::widestFirst:
      return u"Sorting file list by widest image...\n";
    case PictureOrder::narrowestFirst:
      return u"Sorting file list by narrowest image...\n";
    case PictureOrder::tallestFirst:
      return u"Sorting file list by tallest image...\n";
    case PictureOrder::shortestFirst:
      return u"Sorting file list by shortest image...\n";
  }
  return u"";
}

// The key of a size order; the product is 32-bit, as the header query gives it.
uint32_t sizeKey(PictureOrder order, const Dimensions& d) {
  switch (order) {
    case PictureOrder::largestFirst:
    case PictureOrder::smallestFirst:
      // The product wraps at 32 bits: 70000 x 70000 gives the key 605,032,704.
      return d.width * d.height;
    case PictureOrder::widestFirst:
    case PictureOrder::narrowestFirst:
      return d.width;
    default:
      // Reached for the two height orders; the name order returns before any key is made.
      return d.height;
  }
}

// Windows joins paths with a backslash and POSIX with '/', which stand on either side of the
// digits and the capitals. Compared as the backslash on both systems, a folder sorts among the
// names beside it the same way everywhere: "sub2.png" and "subA.png" before "sub/a.png".
char16_t orderUnit(char16_t unit) { return unit == u'/' ? u'\\' : unit; }

// Ordinal order by UTF-16 code unit (char16_t compares unsigned), separators as one unit; a
// prefix goes first.
bool nameBefore(TextView a, TextView b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char16_t x, char16_t y) { return orderUnit(x) < orderUnit(y); });
}

bool descending(PictureOrder order) {
  return order == PictureOrder::largestFirst || order == PictureOrder::widestFirst ||
         order == PictureOrder::tallestFirst;
}

}  // namespace

void sortPictureList(const CatalogueContext& k, PictureOrder order, const PhotoOptions& photo) {
  k.console.print(messageFor(order));
  PictureList& list = k.pictures;
  auto& entries = list.entries();
  if (order == PictureOrder::name) {
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const PictureEntry& a, const PictureEntry& b) {
                       return nameBefore(list.pathOf(a), list.pathOf(b));
                     });
    return;
  }
  std::vector<uint32_t> keys(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    keys[i] =
        sizeKey(order, probeDimensions(k.platform, list.path(static_cast<int32_t>(i)), photo));
  }
  std::vector<size_t> index(entries.size());
  std::iota(index.begin(), index.end(), 0);
  const bool down = descending(order);
  // Pictures of the same size keep the name order, not the order in which the system happened
  // to list them, so a sheet comes out the same on every system and file system.
  std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) {
    if (keys[a] != keys[b]) return down ? keys[a] > keys[b] : keys[a] < keys[b];
    return nameBefore(list.pathOf(entries[a]), list.pathOf(entries[b]));
  });
  std::vector<PictureEntry> sorted;
  sorted.reserve(entries.size());
  for (size_t i : index) sorted.push_back(entries[i]);
  entries.swap(sorted);
}

}  // namespace kolamo
