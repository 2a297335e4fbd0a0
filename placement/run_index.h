// Where each horizontal run of one colour stands in the canvas: the copy search's anchor for
// pictures whose rows are too flat for the sampled runs of CanvasIndex (flat-colour pixel art,
// one-colour pictures, pictures only a few pixels wide). Runs are kept by colour and length.
#pragma once

#include <cstdint>

#include "layout/canvas.h"
#include "placement/canvas_entries.h"

namespace kolamo {

class RunIndex {
 public:
  // Lengths from this one on share one key; a search filters them by their stored length.
  static constexpr int32_t kLengthCap = 32;

  void invalidate() { entries_.invalidate(); }

  // True when the index describes `canvas` (built first when needed); false when the canvas is
  // too large or the memory could not be had (the index then stays off for its lifetime).
  bool prepare(const Canvas& canvas);

  // The pixels of the rectangle (clipped to the canvas) have changed. Every run that now
  // touches the rectangle is added again; older entries stay and are recognised as stale by
  // the search, which re-reads the canvas.
  void canvasChanged(const Canvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height);

  // Entries of colour `rgb` whose length key is `lengthKey` (1 to kLengthCap).
  uint32_t countFor(const uint8_t* rgb, int32_t lengthKey) const {
    return entries_.count(bucketOf(rgb, lengthKey));
  }
  // Calls visit(x, y, length) for the entries of that key (and, rarely, of colliding keys).
  template <typename Visit>
  void forEachEntry(const uint8_t* rgb, int32_t lengthKey, Visit&& visit) const {
    const auto width = static_cast<uint32_t>(entries_.width());
    entries_.forEach(bucketOf(rgb, lengthKey), [&](const Entry& entry) {
      visit(static_cast<int32_t>(entry.pos % width), static_cast<int32_t>(entry.pos / width),
            static_cast<int32_t>(entry.length));
    });
  }

  static int32_t lengthKey(int64_t length) {
    return static_cast<int32_t>(length < kLengthCap ? length : kLengthCap);
  }

 private:
  struct Entry {
    uint32_t pos;  // y * width + x of the run's first pixel
    uint32_t length;
    uint32_t next = 0;
  };

  size_t bucketOf(const uint8_t* rgb, int32_t lengthKey) const;
  void add(uint32_t pos, const uint8_t* rgb, uint32_t length);
  // Adds the runs of row y from the one holding column `from` to the one holding `to`.
  void addRuns(const Canvas& canvas, int32_t y, int32_t from, int32_t to);
  void build(const Canvas& canvas);

  size_t liveRuns_ = 0;  // entries of the last build
  CanvasEntries<Entry> entries_;
};

}  // namespace kolamo
