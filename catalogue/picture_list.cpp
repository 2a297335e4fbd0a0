/*
 * Appends paths to one shared pool and keeps offsets into it in the entries, so both must be
 * emptied together.
 */
#include "catalogue/picture_list.h"

#include <algorithm>

namespace kolamo {

static_assert(sizeof(PictureEntry) == 16, "the part below the root must not grow the entry");

bool PictureList::add(TextView path, size_t belowRoot) {
  if (full() || path.size() > kMaxPathUnits) return false;
  PictureEntry e;
  e.offset = pool_.size();
  e.length = static_cast<uint16_t>(path.size());
  // A start past the end becomes the path's length, at most 1023, which fits 16 bits.
  e.belowRoot = static_cast<uint16_t>(std::min(belowRoot, path.size()));
  pool_.insert(pool_.end(), path.begin(), path.end());
  entries_.push_back(e);
  return true;
}

void PictureList::clearAllMarks() {
  for (PictureEntry& e : entries_) e.used = false;
}

void PictureList::clear() {
  pool_.clear();
  entries_.clear();
  skippedCount = 0;
  listCursor = -1;
}

}  // namespace kolamo
