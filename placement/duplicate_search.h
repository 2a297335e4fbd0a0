// The copy search behind findDuplicate. Comparing the picture at every covered position grows
// with the covered area times the picture size; instead the canvas is indexed by short runs of
// pixels, and a search compares only where a run of the picture stands in the canvas. Pictures
// too flat or too narrow for those runs are anchored at their rarest run of one colour instead
// (RunIndex). Either way the first match is the one the column-by-column comparison finds.
#pragma once

#include <cstdint>
#include <optional>

#include "decode/decoded_picture.h"
#include "layout/canvas.h"
#include "layout/fill_buffer.h"
#include "placement/canvas_entries.h"
#include "placement/run_index.h"
#include "placement/settings.h"
#include "platform/console.h"

namespace kolamo {

enum class MatchKind { identical, hFlipped, vFlipped, hvFlipped };

struct CopyMatch {
  MatchKind kind;
  int32_t x, y;
};

// Where each run of kGramPixels pixels that starts at a column divisible by kStep stands in the
// canvas; runs of one colour are left out (uniform areas would make huge lists). Entries are
// only added: a search re-reads the canvas at every entry it uses, so entries made stale by
// later drawing are passed over. Built on the first search; its owner reports every change of
// the canvas pixels between searches.
class CanvasIndex {
 public:
  static constexpr int32_t kGramPixels = 4;
  static constexpr int32_t kStep = 4;
  // A picture narrower than this always contains a sampled run in each of its rows.
  static constexpr int32_t kMinIndexedWidth = kGramPixels + kStep - 1;

  // Forgets everything; the next search reads the whole canvas again.
  void invalidate() {
    entries_.invalidate();
    runs_.invalidate();
  }

  // The runs of one colour, built by the first search that needs them.
  RunIndex& runs() { return runs_; }

  // The pixels of the rectangle (clipped to the canvas) have changed.
  void canvasChanged(const Canvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height);

  // True when the index describes `canvas` (rebuilding it first when needed); false when the
  // canvas is too large to be indexed or the memory for the index could not be had (the index
  // then stays off for its lifetime).
  bool prepare(const Canvas& canvas);

  // How many entries share the bucket of the run at `gram` (an upper bound of its occurrences).
  uint32_t countFor(const uint8_t* gram) const;

  // Calls visit(x, y) for each indexed position whose bucket matches the run at `gram`; the
  // caller compares the canvas there.
  template <typename Visit>
  void forEachEntry(const uint8_t* gram, int32_t canvasWidth, Visit&& visit) const {
    const auto width = static_cast<uint32_t>(canvasWidth);
    entries_.forEach(bucketOf(gram), [&](const Entry& entry) {
      visit(static_cast<int32_t>(entry.pos % width), static_cast<int32_t>(entry.pos / width));
    });
  }

  static bool isUniform(const uint8_t* gram);

 private:
  struct Entry {
    uint32_t pos;  // y * width + x of the run's first pixel
    uint32_t next = 0;
  };

  size_t bucketOf(const uint8_t* gram) const;
  void build(const Canvas& canvas);
  void addRow(const Canvas& canvas, int32_t y, int32_t firstX, int32_t lastX);

  size_t samplePositions_ = 0;
  CanvasEntries<Entry> entries_;
  RunIndex runs_;
};

struct CopyPasses {
  bool identical = false;  // nodupes
  bool mirrored = false;   // checkflip: h, v, then hv
};

// The first copy of `picture` in the canvas whose whole rectangle is marked used in `fill` (so
// that nothing drawn later can change the pixels it refers to), pass by pass in the order
// identical, hFlipped, vFlipped, hvFlipped, smallest x then smallest y within a pass; none when
// no pass finds one. Prints nothing. A pass whose view of the picture equals that of an
// earlier pass (a symmetric picture) is not run again.
std::optional<CopyMatch> searchCopy(const Canvas& canvas, const FillBuffer& fill,
                                    const DecodedPicture& picture, CopyPasses passes,
                                    CanvasIndex& index);

// The first copy of `picture` in the canvas on used space, as searchCopy (smallest x, then smallest
// y, pass by pass: identical with nodupes, then the three mirrored kinds with checkflip). Prints
// the match message.
std::optional<CopyMatch> findDuplicate(Console& console, const Settings& settings,
                                       const Canvas& canvas, const FillBuffer& fill,
                                       const DecodedPicture& picture);

// findDuplicate with an index that the caller keeps over the searches of one region.
std::optional<CopyMatch> findDuplicate(Console& console, const Settings& settings,
                                       const Canvas& canvas, const FillBuffer& fill,
                                       const DecodedPicture& picture, CanvasIndex& index);

}  // namespace kolamo
