// The list of picture files found by the folder scan. Paths are kept back to back in one pool,
// so the list needs no allocation per entry and no up-front reservation for the largest case.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace kolamo {

struct PictureEntry {
  uint64_t offset = 0;  // first code unit in the pool
  uint16_t length = 0;  // code units, at most kMaxPathUnits
  bool used = false;    // chosen by the placement loop and not put back yet
  // Where the path below the folder the scan started from begins (after that folder, as it
  // was given, and one separator); 0 for a path that stands on its own. Fits the padding.
  uint16_t belowRoot = 0;
};

class PictureList {
 public:
  static constexpr int32_t kCapacity = 500000;
  static constexpr size_t kMaxPathUnits = 1023;

  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  bool full() const { return count() >= kCapacity; }

  // Appends a path whose part below the scanned folder begins at code unit `belowRoot` (0: the
  // path stands on its own); false (and nothing added) when the list is full or the path too
  // long.
  bool add(TextView path, size_t belowRoot = 0);

  TextView path(int32_t index) const { return pathOf(entries_[static_cast<size_t>(index)]); }
  TextView pathOf(const PictureEntry& e) const {
    return TextView(pool_.data() + e.offset, e.length);
  }
  // Where the path's part below the scanned folder it was found under begins (0: none recorded).
  size_t belowRoot(int32_t index) const { return entries_[static_cast<size_t>(index)].belowRoot; }
  bool isUsed(int32_t index) const { return entries_[static_cast<size_t>(index)].used; }
  void setUsed(int32_t index, bool used) { entries_[static_cast<size_t>(index)].used = used; }
  // Available to the placement loop: a non-empty path whose used mark is clear.
  bool isAvailable(int32_t index) const {
    const PictureEntry& e = entries_[static_cast<size_t>(index)];
    return e.length > 0 && !e.used;
  }
  void clearAllMarks();
  void clear();

  // The entries in list order; reordering them reorders the list (the pool stays as it is).
  std::vector<PictureEntry>& entries() { return entries_; }
  const std::vector<PictureEntry>& entries() const { return entries_; }

  int32_t skippedCount = 0;
  int32_t listCursor = -1;  // entry the placement loop works on; -1: none chosen in this run

 private:
  std::vector<char16_t> pool_;
  std::vector<PictureEntry> entries_;
};

}  // namespace kolamo
