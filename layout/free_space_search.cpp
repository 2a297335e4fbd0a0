// The free-space search. Every free pixel met in row order seeds a candidate grown from the
// free run of its column; the seeds of one column run all grow the same candidate, so each run
// is grown once per search (ColumnMemo). Runs and their candidates are kept from search to
// search (KnownRun), checked against the marks made since, and walked in the index by words
// only when new or met by a mark. Held candidates are found by their corner in a hash table.
// A row takes over the walk of the row above (RowHop) wherever the columns that differ between
// the two rows (FillIndex::rowDiffers, kept by the marks) cannot change it, so most of a row's
// seeds are never visited again (walkAlong). The candidates, their order, the messages and the
// generator draws are those of the plain pixel-by-pixel scan
// (tests/layout/free_space_reference.cpp), which the tests compare it with.
#include "layout/free_space_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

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
  // Whether a row may take over the walk of the row above where the two agree (see walkAlong).
  bool followAbove = true;
  int32_t rejectedHeld = 0;  // slots of the rejected-corner table taken in this search
  // Corners taken by a candidate after another candidate was turned down with them: a step of
  // a walk above whose candidate has such a corner is not taken over but visited again.
  static constexpr int32_t kMaxRetaken = 16;
  std::array<std::array<int32_t, 2>, kMaxRetaken> retaken{};
  int32_t retakenCount = 0;

  bool retakenCorner(const RowHop& hop) const {
    for (int32_t i = 0; i < retakenCount; ++i) {
      if (retaken[static_cast<size_t>(i)] == std::array<int32_t, 2>{hop.left, hop.top}) {
        return true;
      }
    }
    return false;
  }
};

// The corners of candidates turned down in this search, open addressing over slots stamped
// with the search's number, so the table needs no clearing.
size_t rejectedHome(int32_t x, int32_t y) {
  const uint32_t h =
      static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  return (h >> 12) % kRejectedCornerSlots;
}

bool wasRejected(const Scan& s, int32_t x, int32_t y) {
  const RejectedCorner* slots = s.fill.index.rejected.data();
  for (size_t i = rejectedHome(x, y);; i = (i + 1) % kRejectedCornerSlots) {
    const RejectedCorner& slot = slots[i];
    if (slot.search != s.search) return false;
    if (slot.x == x && slot.y == y) return true;
  }
}

// Records a turned-down corner. A table filling up stops the rows from following the row
// above for the rest of the search, since a corner it could not hold might be taken later.
void noteRejected(Scan& s, int32_t x, int32_t y) {
  if (!s.followAbove) return;
  if (s.rejectedHeld >= kRejectedCornerSlots / 2) {
    s.followAbove = false;
    return;
  }
  RejectedCorner* slots = s.fill.index.rejected.data();
  size_t i = rejectedHome(x, y);
  while (slots[i].search == s.search) {
    if (slots[i].x == x && slots[i].y == y) return;
    i = (i + 1) % kRejectedCornerSlots;
  }
  slots[i] = {x, y, s.search};
  ++s.rejectedHeld;
}

// A new search number, so that the memos of earlier searches count as stale.
uint32_t beginSearch(FillIndex& ix, int32_t columns) {
  if (++ix.searchCount == 0) {
    for (int32_t x = 0; x < columns; ++x) ix.memo[x].search = 0;
    for (int32_t i = 0; i < kRejectedCornerSlots; ++i) ix.rejected[i].search = 0;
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
// What the seed at free column x with its memo `m` does: the column the row goes on at.
int32_t seedOutcome(Scan& s, int32_t x, ColumnMemo& m, bool fresh) {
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
    // A corner taken now that an earlier candidate was turned down with makes the seeds of
    // that candidate repeats from here on, which the walks of rows above did not know.
    if (s.followAbove && wasRejected(s, m.left, m.top)) {
      if (s.retakenCount == Scan::kMaxRetaken) {
        s.followAbove = false;
      } else {
        s.retaken[static_cast<size_t>(s.retakenCount++)] = {m.left, m.top};
      }
    }
    m.held = s.count;
    s.corners.add(m.left, m.top, s.count);
    s.found[static_cast<size_t>(s.count)] = {m.left, m.top, width, height};
    s.console.print(u"--- found rect (%d): %d,%d %dx%d\n", {s.count, m.left, m.top, width, height});
    ++s.count;
  } else {
    if (s.noScale) s.tooSmall = true;
    noteRejected(s, m.left, m.top);
  }
  return right + 1;
}

// Handles the seed at free pixel (x, y), recorded in `hop`; returns the column the row goes
// on at.
int32_t visitSeed(Scan& s, int32_t x, int32_t y, RowHop& hop) {
  bool fresh = false;
  ColumnMemo& m = memoFor(s, x, y, fresh);
  hop.x = x;
  hop.left = m.left;
  hop.top = m.top;
  hop.next = seedOutcome(s, x, m, fresh);
  return hop.next;
}

// Walks row y from column 0, visiting each seed, and records the walk in `hops`; returns the
// number of hops.
int32_t walkRow(Scan& s, int32_t y, RowHop* hops) {
  int32_t n = 0;
  int32_t x = 0;
  while ((x = s.fill.nextFreeInRow(y, x)) < s.fill.width) {
    x = visitSeed(s, x, y, hops[n++]);
    if (s.count == kMaxFreeRects) return n;
  }
  return n;
}

// The columns where row y differs from row y - 1, piece by piece in column order from `from`
// on: each piece is a run of differing columns within one word.
struct DifferingColumns {
  const FillBuffer& fill;
  int32_t y;
  int32_t word = 0;   // the word being taken apart
  uint64_t bits = 0;  // its differing columns not yet handed out

  DifferingColumns(const FillBuffer& f, int32_t row, int32_t from) : fill(f), y(row) {
    word = from >> 6;
    bits = wordAt(word) & (~0ull << (from & 63));
  }
  uint64_t wordAt(int32_t w) const {
    const FillIndex& ix = fill.index;
    if (w >= ix.rowWords) return 0;
    const uint64_t* summary = &ix.rowDiffers[static_cast<size_t>(y) * ix.differsWords];
    if ((summary[w >> 6] >> (w & 63) & 1) == 0) return 0;
    const uint64_t* here = &ix.rowBits[static_cast<size_t>(y) * ix.rowWords];
    return here[w] ^ here[w - ix.rowWords];
  }
  // The next piece as first..last; false when there is none.
  bool next(int32_t& first, int32_t& last) {
    const FillIndex& ix = fill.index;
    while (bits == 0) {
      // The next word whose summary bit is set.
      int32_t w = word + 1;
      if (w >= ix.rowWords) return false;
      const uint64_t* summary = &ix.rowDiffers[static_cast<size_t>(y) * ix.differsWords];
      uint64_t rest = summary[w >> 6] & (~0ull << (w & 63));
      while (rest == 0) {
        w = ((w >> 6) + 1) << 6;
        if (w >= ix.rowWords) return false;
        rest = summary[w >> 6];
      }
      word = (w & ~63) + std::countr_zero(rest);
      if (word >= ix.rowWords) return false;
      bits = wordAt(word);
    }
    const int32_t low = std::countr_zero(bits);
    const uint64_t from = bits >> low;
    const int32_t length = from == ~0ull >> low ? 64 - low : std::countr_zero(~from);
    first = word * 64 + low;
    last = first + length - 1;
    bits &= length + low >= 64 ? 0 : ~0ull << (length + low);
    return true;
  }
};

// Row y walked with the walk of row y - 1 (`above`, n hops) in hand. Where both rows stop at
// the same free column, that column's run holds both rows, so its candidate, its repeat test
// and the column the walk goes on from are those of the row above; and from where the walk
// goes on to the next free column, the two rows agree unless a column between differs. So
// the walk above is taken over hop by hop up to the first hop whose landing stretch (from the
// column it goes on from to the next free column above, or to the row's end) holds a
// differing column; from there this row is walked seed by seed until it stops at a column
// where the walk above stopped too. Differing columns that lie where the walk jumps over are
// never looked at by either row. A repeat test changes only when a candidate takes a corner
// another candidate was turned down with: the hops with such a corner (Scan::retaken) are
// visited again, and past kMaxRetaken of them the rows are walked whole (Scan::followAbove).
// Returns the number of hops, or -1 when the walk is that of the row above, left unrecorded.
int32_t walkAlong(Scan& s, int32_t y, const RowHop* above, int32_t n, RowHop* hops) {
  const FillBuffer& fill = s.fill;
  int32_t count = 0;
  int32_t p = 0;     // the hop above that the walk lands on next
  int32_t land = 0;  // where the walk goes on from, the same in both rows
  for (;;) {
    // The first hop q >= p whose landing stretch holds a differing column (n: the stretch
    // after the last hop; n + 1: none).
    int32_t q = n + 1;
    DifferingColumns differing(fill, y, land);
    int32_t first = 0, last = 0;
    int32_t lo = p;  // hops before lo stop left of every piece still to come
    while (differing.next(first, last)) {
      // The last hop above that stops left of the piece.
      int32_t hi = n;
      while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (above[mid].x < first) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      const int32_t m = lo - 1;
      if (m >= p && last < above[m].next) continue;  // jumped over by hop m
      q = m + 1;
      break;
    }
    // Nothing differs where the walk above lands: this row walks as the row above.
    if (p == 0 && q > n && s.retakenCount == 0) return -1;
    int32_t end = std::min(q, n);
    if (s.retakenCount > 0) {
      // The walk lands on the first step whose corner was taken again, and visits it.
      for (int32_t k = p; k < end; ++k) {
        if (s.retakenCorner(above[k])) {
          q = end = k;
          break;
        }
      }
    }
    std::copy(above + p, above + end, hops + count);
    count += end - p;
    if (q > n) return count;
    int32_t x = q > p ? above[q - 1].next : land;
    int32_t r = q;
    for (;;) {
      x = fill.nextFreeInRow(y, x);
      if (x >= fill.width) return count;
      if (s.followAbove) {
        while (r < n && above[r].x < x) ++r;
        if (r < n && above[r].x == x && !s.retakenCorner(above[r])) break;
      }
      x = visitSeed(s, x, y, hops[count++]);
      if (s.count == kMaxFreeRects) return count;
    }
    hops[count++] = above[r];
    p = r + 1;
    land = above[r].next;
  }
}

// A row filled like the row above meets the same column runs. Its seeds are among those of the
// row above (a seed that has become a repeat jumps to where the later seed that added the
// repeated corner went on), and each ends as a repeat or as the same rejection, so it adds no
// candidate and is skipped. Other rows follow the walk of the row above where they can.
void scanRows(Scan& s) {
  FillBuffer& fill = s.fill;
  RowHop* above = fill.index.hopsAbove.data();
  RowHop* here = fill.index.hopsHere.data();
  int32_t aboveCount = 0;
  bool aboveKnown = false;  // whether `above` holds the walk of row y - 1
  for (int32_t y = 0; y < fill.height && s.count < kMaxFreeRects; ++y) {
    if (fill.rowFull(y)) {
      aboveCount = 0;
      aboveKnown = true;
      continue;
    }
    if (y > 0 && fill.rowSameAsAbove(y)) continue;
    const int32_t count = aboveKnown && s.followAbove ? walkAlong(s, y, above, aboveCount, here)
                                                      : walkRow(s, y, here);
    if (count < 0) continue;  // the walk above is this row's too
    std::swap(above, here);
    aboveCount = count;
    aboveKnown = true;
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
