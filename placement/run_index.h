// Where each horizontal run of one colour stands in the canvas: the copy search's anchor for
// pictures whose rows are too flat for the sampled runs of CanvasIndex (flat-colour pixel art,
// one-colour pictures, pictures only a few pixels wide). Runs are kept by colour and length.
// Beside the entries a bit per pixel marks where each run begins, kept up to date with the
// canvas, so a change finds the runs around it without walking the canvas's long runs (the
// background beside a picture may reach across the whole canvas).
#pragma once

#include <cstdint>
#include <vector>

#include "layout/canvas.h"
#include "placement/canvas_entries.h"

namespace kolamo {

class RunIndex {
 public:
  // Lengths from this one on share one key; a search filters them by their stored length.
  static constexpr int32_t kLengthCap = 32;

  void invalidate() {
    entries_.invalidate();
    startsValid_ = false;
  }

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

  // The end (one past) of the run of one colour that holds pixel x of `row`, or `width` when
  // the run reaches pixel width - 1 (the row may go on beyond).
  static int32_t pixelRunEnd(const uint8_t* row, int32_t x, int32_t width);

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
  // Adds the runs of row y from the one holding column `from` to the one holding `to`, as the
  // run starts mark them.
  void addRuns(const Canvas& canvas, int32_t y, int32_t from, int32_t to);
  void build(const Canvas& canvas);
  // Marks the run starts of every row from the pixels.
  void markAllStarts(const Canvas& canvas);
  // Marks again whether each of pixels from..to of row y begins a run.
  void markStarts(const Canvas& canvas, int32_t y, int32_t from, int32_t to);
  const uint64_t* startsOf(int32_t y) const {
    return starts_.data() + static_cast<size_t>(y) * wordsPerRow_;
  }
  uint64_t* startsOf(int32_t y) { return starts_.data() + static_cast<size_t>(y) * wordsPerRow_; }
  // The first pixel of the run that holds pixel x of row y, and the end (one past) of that run.
  int32_t runStart(int32_t y, int32_t x) const;
  int32_t runEnd(int32_t y, int32_t x) const;
  bool startsDescribe(const Canvas& canvas) const {
    return startsValid_ && startsCanvas_ == canvas.pixels.data() &&
           startsWidth_ == static_cast<int32_t>(canvas.width) &&
           startsHeight_ == static_cast<int32_t>(canvas.height);
  }

  size_t liveRuns_ = 0;  // entries of the last build
  CanvasEntries<Entry> entries_;
  // Bit x % 64 of word x / 64 of a row's words is set when pixel x begins a run (pixel 0 always
  // does). Valid only while every change of the canvas has been marked in it.
  std::vector<uint64_t> starts_;
  size_t wordsPerRow_ = 0;
  bool startsValid_ = false;
  const uint8_t* startsCanvas_ = nullptr;
  int32_t startsWidth_ = 0;
  int32_t startsHeight_ = 0;
};

}  // namespace kolamo
