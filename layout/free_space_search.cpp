// The free-space search. Every free pixel met in row order seeds a candidate grown from the
// free run of its column; the seeds of one column run all grow the same candidate, so each run
// is grown once per search (ColumnMemo). Runs and their candidates are kept from search to
// search (KnownRun), checked against the marks made since, and walked in the index by words
// only when new or met by a mark. Held candidates are found by their corner in a hash table.
// The candidates, their order, the messages and the generator draws are those of the plain
// pixel-by-pixel scan (tests/layout/free_space_reference.cpp), which the tests compare it with.
#include "layout/free_space_search.h"

#include <array>
#include <bit>

#include "platform/run_status.h"

namespace kolamo {
namespace {

// The held candidates by their top-left corner, open addressing; at most kMaxFreeRects of the
// slots are ever taken, so a probe always ends.
struct CornerTable {
  static constexpr int32_t kSlots = 4 * kMaxFreeRects;
  struct Slot {
    int32_t x = 0, y = 0;
    int32_t index = -1;
  };
  std::array<Slot, kSlots> slots{};

  static size_t home(int32_t x, int32_t y) {
    const uint32_t h =
        static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    return (h >> 16) % kSlots;
  }
  int32_t find(int32_t x, int32_t y) const {
    for (size_t i = home(x, y);; i = (i + 1) % kSlots) {
      const Slot& slot = slots[i];
      if (slot.index < 0 || (slot.x == x && slot.y == y)) return slot.index;
    }
  }
  void add(int32_t x, int32_t y, int32_t index) {
    size_t i = home(x, y);
    while (slots[i].index >= 0) i = (i + 1) % kSlots;
    slots[i] = {x, y, index};
  }
};

struct Scan {
  FillBuffer& fill;
  int32_t minWidth;
  int32_t minHeight;
  bool noScale;
  Console& console;
  uint32_t search = 0;
  std::array<FreeRect, kMaxFreeRects> found{};
  CornerTable corners{};
  int32_t count = 0;
  bool tooSmall = false;
};

// A new search number, so that the memos of earlier searches count as stale.
uint32_t beginSearch(FillIndex& ix, int32_t columns) {
  if (++ix.searchCount == 0) {
    for (int32_t x = 0; x < columns; ++x) ix.memo[x].search = 0;
    ix.searchCount = 1;
  }
  return ix.searchCount;
}

// True when no mark made since the run was last confirmed meets its candidate; the run is then
// confirmed up to now.
bool stillTrue(const FillIndex& ix, KnownRun& run) {
  if (ix.markCount - run.checkedTo > static_cast<uint64_t>(kMarkLogSize)) return false;
  for (uint64_t n = run.checkedTo; n < ix.markCount; ++n) {
    const MarkedRect& r = ix.markLog[n % kMarkLogSize];
    if (r.x0 <= run.right && r.x1 > run.left && r.y0 <= run.bottom && r.y1 > run.top) return false;
  }
  run.checkedTo = ix.markCount;
  return true;
}

// The free run of column x that holds free row y, with its candidate: a known one that no mark
// has met since, else walked in the index and kept in the slot confirmed longest ago.
const KnownRun& knownRunAt(FillBuffer& fill, int32_t x, int32_t y) {
  FillIndex& ix = fill.index;
  KnownRun* slots = &ix.knownRuns[static_cast<size_t>(x) * kKnownRunsPerColumn];
  KnownRun* spare = slots;
  for (int32_t k = 0; k < kKnownRunsPerColumn; ++k) {
    KnownRun& run = slots[k];
    if (run.bottom >= 0 && run.top <= y && y <= run.bottom) {
      if (stillTrue(ix, run)) return run;
      run.bottom = -1;
    }
    if (spare->bottom >= 0 && (run.bottom < 0 || run.checkedTo < spare->checkedTo)) spare = &run;
  }
  KnownRun& run = *spare;
  run.top = fill.freeRunTop(x, y);
  run.bottom = fill.freeRunBottom(x, y);
  run.left = x > 0 ? fill.previousColumnWithFilled(x - 1, run.top, run.bottom) + 1 : 0;
  // Columns left..x are free over the run, so the walk to the right can start at x + 1.
  run.right = x + 1 < fill.width ? fill.nextColumnWithFilled(x + 1, run.top, run.bottom) - 1 : x;
  run.checkedTo = ix.markCount;
  return run;
}

// The memo of the free run of column x that holds free row y; `fresh` tells whether it was made
// just now. Rows are visited from the top, so a memo of this search whose run reaches row y is
// the run of row y.
ColumnMemo& memoFor(Scan& s, int32_t x, int32_t y, bool& fresh) {
  ColumnMemo& m = s.fill.index.memo[x];
  fresh = m.search != s.search || y > m.bottom;
  if (!fresh) return m;
  const KnownRun& run = knownRunAt(s.fill, x, y);
  m = ColumnMemo{};
  m.search = s.search;
  m.top = run.top;
  m.bottom = run.bottom;
  m.left = run.left;
  m.right = run.right;
  return m;
}

// The held candidate with the memo's top-left corner, or -1. Corners of held candidates are
// distinct and the list only grows, so a corner once found stays held by the same candidate,
// and one not found stays unheld until a candidate is added.
int32_t heldWithCorner(const Scan& s, ColumnMemo& m) {
  if (m.held < 0 && m.heldAsked != s.count) {
    m.held = s.corners.find(m.left, m.top);
    m.heldAsked = s.count;
  }
  return m.held;
}

// Handles the seed at free pixel (x, y) and returns the column the row goes on at.
int32_t visitSeed(Scan& s, int32_t x, int32_t y) {
  bool fresh = false;
  ColumnMemo& m = memoFor(s, x, y, fresh);
  const int32_t held = heldWithCorner(s, m);
  if (held >= 0) {
    const FreeRect& c = s.found[static_cast<size_t>(held)];
    return c.x + c.width > x ? c.x + c.width : x + 1;
  }
  const int32_t right = m.right;
  // A memo met before and still without a held corner was rejected then, and is again.
  if (!fresh) return right + 1;
  const int32_t width = right - m.left + 1;
  const int32_t height = m.bottom - m.top + 1;
  if (width >= s.minWidth && height >= s.minHeight) {
    m.held = s.count;
    s.corners.add(m.left, m.top, s.count);
    s.found[static_cast<size_t>(s.count)] = {m.left, m.top, width, height};
    s.console.print(u"--- found rect (%d): %d,%d %dx%d\n", {s.count, m.left, m.top, width, height});
    ++s.count;
  } else if (s.noScale) {
    s.tooSmall = true;
  }
  return right + 1;
}

// A row filled like the row above meets the same column runs. Its seeds are among those of the
// row above (a seed that has become a repeat jumps to where the later seed that added the
// repeated corner went on), and each ends as a repeat or as the same rejection, so it adds no
// candidate and is skipped.
void scanRows(Scan& s) {
  const FillBuffer& fill = s.fill;
  for (int32_t y = 0; y < fill.height && s.count < kMaxFreeRects; ++y) {
    if (fill.rowFull(y) || (y > 0 && fill.rowSameAsAbove(y))) continue;
    int32_t x = 0;
    while ((x = fill.nextFreeInRow(y, x)) < fill.width) {
      x = visitSeed(s, x, y);
      if (s.count == kMaxFreeRects) return;
    }
  }
}

// The index of the candidate to fill: random, first, or the largest by the mean of its sides
// (ties keep the earlier one).
int32_t selectCandidate(const Scan& s, const FreeSpaceOptions& options, Random& random) {
  if (options.randomFill) return random.next() % s.count;
  if (options.firstFill) return 0;
  int32_t best = 0;
  for (int32_t i = 1; i < s.count; ++i) {
    const FreeRect& c = s.found[static_cast<size_t>(i)];
    const FreeRect& b = s.found[static_cast<size_t>(best)];
    if ((c.width + c.height) / 2 > (b.width + b.height) / 2) best = i;
  }
  return best;
}

}  // namespace

int32_t findFreeRect(FillBuffer& fill, int32_t areaWidth, int32_t areaHeight, TargetRect& target,
                     int32_t minWidth, int32_t minHeight, const FreeSpaceOptions& options,
                     FreeSpaceContext& ctx) {
  if (!fill.exists()) {
    if (!createFillBuffer(fill, areaWidth, areaHeight)) return 0;
    target = {0, 0, areaWidth, areaHeight};
    return 1;
  }
  Scan s{fill, minWidth, minHeight, options.noScale, ctx.console};
  s.search = beginSearch(fill.index, fill.width);
  scanRows(s);
  if (s.count == 0) {
    ctx.errorCode = exitNumber(ExitCode::noFreeSpace);
    if (s.tooSmall) {
      ctx.console.print(u"*** No appropriate space found\n");
      return static_cast<int32_t>(FreeSpaceResult::tooSmall);
    }
    ctx.console.print(u"*** All available space filled\n");
    return static_cast<int32_t>(FreeSpaceResult::full);
  }
  const int32_t selected = selectCandidate(s, options, ctx.random);
  target = s.found[static_cast<size_t>(selected)];
  ctx.console.print(u"*** Total %d rects, selected #%d\n", {s.count, selected});
  return s.count;
}

}  // namespace kolamo
