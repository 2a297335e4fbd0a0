/*
 * Stores paths as offset and length into one shared pool.
 */
#include "catalogue/picture_list.h"

namespace kolamo {

bool PictureList::add(TextView path) {
  if (full() || path.size() > kMaxPathUnits) return false;
  PictureEntry e;
  // Taken before the insert, so it marks this path's start.
  e.offset = pool_.size();
  e.length = static_cast<uint16_t>(path.size());
  // May reallocate the pool, invalidating views path() returned earlier.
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
