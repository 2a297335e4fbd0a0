// The record of filled space of the area being composed, with the index the free-space search
// (free_space_search.h) reads it through.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

#include "platform/buffer.h"
#include "platform/run_status.h"

namespace kolamo {

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
using TargetRect = Rect;
using FreeRect = Rect;

// What the search remembers about one column's free run during one search: the candidate that
// grows from it does not depend on the row it is met in, so it is worked out once.
struct ColumnMemo {
  uint32_t search = 0;  // the search this memo belongs to
  int32_t top = 0;      // the free run in this column, rows top..bottom
  int32_t bottom = -1;
  int32_t left = 0;        // its candidate's left edge
  int32_t right = -1;      // its candidate's right edge
  int32_t held = -1;       // index of the held candidate with the same corner, -1 if none yet
  int32_t heldAsked = -1;  // the number of held candidates when `held` was last looked up
};

// The candidate grown from one free run of one column, kept from search to search: the run is
// rows top..bottom of its column and the candidate spans columns left..right over those rows.
// Marks only fill, so the candidate stays what the walk would give for as long as no mark meets
// it; `checkedTo` is the number of marks it has been checked against (the mark log below).
struct KnownRun {
  int32_t top = 0;
  int32_t bottom = -1;  // -1: the slot holds nothing
  int32_t left = 0;
  int32_t right = -1;
  uint64_t checkedTo = 0;
};

// The last kMarkLogSize rectangles marked, by their number (the mark count when each was made),
// so that a KnownRun can be checked against the marks made since it was last confirmed. A run
// that would need a mark already overwritten is worked out again; restrictToRect, which frees
// space, logs a mark over the whole buffer.
inline constexpr int32_t kMarkLogSize = 1024;
inline constexpr int32_t kKnownRunsPerColumn = 8;
struct MarkedRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open
};

// One step of the search's walk along a row: a free column it stopped at, the column it went
// on from, and the top-left corner of the candidate the column's run grows.
struct RowHop {
  int32_t x = 0;
  int32_t next = 0;
  int32_t left = 0;
  int32_t top = 0;
};

// A corner of a candidate the search turned down, by the search that did.
struct RejectedCorner {
  int32_t x = 0, y = 0;
  uint32_t search = 0;
};
inline constexpr int32_t kRejectedCornerSlots = 4096;

// The same occupancy as the bytes, as bits by rows and by columns, so that the search skips
// filled runs a word at a time and asks "is anything filled in column c, rows a..b" without
// walking pixels. Kept in step by markFilled and restrictToRect.
struct FillIndex {
  int32_t rowWords = 0;           // 64-bit words per row in rowBits
  int32_t columnWords = 0;        // words per column in columnBits
  BufferOf<uint64_t> rowBits;     // bit x of row y set: pixel filled
  BufferOf<uint64_t> columnBits;  // bit y of column x set: pixel filled
  // Per column, bit w set when word w of its columnBits is not 0, so that a question about a
  // tall range of rows looks at three words, not at every word of the range.
  int32_t summaryWords = 0;
  BufferOf<uint64_t> columnSummary;
  BufferOf<int32_t> filledInRow;  // filled pixels per row
  // Per column, rows outside firstFilled..lastFilled are all free (first > last: none filled),
  // which answers most questions about open space without touching the column's bits.
  BufferOf<int32_t> firstFilled;
  BufferOf<int32_t> lastFilled;
  // Per row, 1 when its pixels are filled exactly like the row above: such a row offers the
  // search nothing the row above did not.
  BufferOf<uint8_t> sameAsAbove;
  // Per row y > 0, bit w set when word w of its rowBits differs from that of row y - 1, so
  // that the columns where two rows differ are found without comparing every word.
  int32_t differsWords = 0;
  BufferOf<uint64_t> rowDiffers;
  BufferOf<ColumnMemo> memo;  // search scratch, one per column
  // Search scratch: the walks of the last row and of the row being walked, and the corners
  // turned down in this search.
  BufferOf<RowHop> hopsAbove;
  BufferOf<RowHop> hopsHere;
  BufferOf<RejectedCorner> rejected;
  uint32_t searchCount = 0;
  // kKnownRunsPerColumn runs per column, and the marks they are checked against.
  BufferOf<KnownRun> knownRuns;
  BufferOf<MarkedRect> markLog;
  uint64_t markCount = 0;  // marks made; mark n is markLog[n % kMarkLogSize]
};

// One byte per canvas pixel, rows top-down: 0 free, 255 filled. Write it only through
// markFilled and restrictToRect, which keep the index in step.
struct FillBuffer {
  Buffer bytes;
  int32_t width = 0;
  int32_t height = 0;
  FillIndex index;

  bool exists() const { return static_cast<bool>(bytes); }
  const uint8_t* row(int32_t y) const { return bytes.data() + static_cast<size_t>(y) * width; }
  bool filled(int32_t x, int32_t y) const { return row(y)[x] != 0; }
  void release() {
    bytes = Buffer{};
    index = FillIndex{};
    width = height = 0;
  }

  // Index queries for the search; coordinates are inside the buffer.
  // The first free column at or after x in row y, or width when there is none.
  int32_t nextFreeInRow(int32_t y, int32_t x) const {
    if (x >= width) return width;
    const uint64_t* words = &index.rowBits[static_cast<size_t>(y) * index.rowWords];
    int32_t w = x >> 6;
    uint64_t freeBits = ~words[w] & (~0ull << (x & 63));
    while (freeBits == 0) {
      if (++w == index.rowWords) return width;
      freeBits = ~words[w];
    }
    return std::min(w * 64 + std::countr_zero(freeBits), width);
  }
  // The first filled column at or after x in row y, or width when there is none.
  int32_t nextFilledInRow(int32_t y, int32_t x) const;
  // The topmost row of the free run in column x that holds free row y.
  int32_t freeRunTop(int32_t x, int32_t y) const;
  // The last row of the free run in column x that holds free row y.
  int32_t freeRunBottom(int32_t x, int32_t y) const;
  // True when column x has a filled pixel in rows top..bottom.
  bool columnHasFilled(int32_t x, int32_t top, int32_t bottom) const;
  // The first column at or after x, and the last at or before x, that has a filled pixel in
  // rows top..bottom; width and -1 when there is none.
  int32_t nextColumnWithFilled(int32_t x, int32_t top, int32_t bottom) const;
  int32_t previousColumnWithFilled(int32_t x, int32_t top, int32_t bottom) const;
  // True when every pixel of row y is filled.
  bool rowFull(int32_t y) const { return index.filledInRow[y] == width; }
  // True when row y (y > 0) is filled exactly like row y - 1.
  bool rowSameAsAbove(int32_t y) const { return index.sameAsAbove[y] != 0; }
};

// Creates the buffer at width x height, all free (with one spare row); false, leaving the
// buffer absent, when the size is not positive or the memory cannot be had.
bool createFillBuffer(FillBuffer& fill, int32_t width, int32_t height);

// The memory a fill buffer of width x height takes with its index, in bytes.
uint64_t fillBufferBytes(int32_t width, int32_t height);

// The bytes of the buffer itself (with its spare row), as an out-of-memory report states them.
uint64_t fillBufferRequestBytes(int32_t width, int32_t height);

// createFillBuffer, with the memory that could not be had reported as the fill buffer.
RunStatus createFillBufferOrReport(FillBuffer& fill, int32_t width, int32_t height);

// Marks the rectangle filled, clipped to the buffer; does nothing on an absent buffer.
void markFilled(FillBuffer& fill, int32_t x, int32_t y, int32_t width, int32_t height);

// Marks everything filled except the rectangle (clipped to the buffer); does nothing on an
// absent buffer.
void restrictToRect(FillBuffer& fill, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace kolamo
