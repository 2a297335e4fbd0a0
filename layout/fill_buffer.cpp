/*
 * Keeps a grid of filled and free cells as one byte per cell plus an index of bit tables by row
 * and by column, so that searches test 64 cells at a time. createFillBuffer allocates everything
 * or nothing and starts with all cells free; markFilled then fills rectangles, while
 * restrictToRect fills the whole grid and frees one rectangle. Both change the bytes and bit
 * tables first and then derive the summaries, row comparisons and first and last filled rows from
 * them. The FillBuffer queries read only the index, so a change to the bytes alone would go unseen
 * by them.
 */
#include "layout/fill_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace kolamo {
namespace {

constexpr uint8_t kFilled = 255;

// Calls op(word, mask) for each word that holds bits from..to-1 (to > from).
template <typename Op>
void forBitRange(uint64_t* words, int32_t from, int32_t to, Op op) {
  const int32_t first = from >> 6;
  const int32_t last = (to - 1) >> 6;
  for (int32_t w = first; w <= last; ++w) {
    uint64_t mask = ~0ull;
    // Both shift counts stay within 0..63, since shifting a 64-bit word by 64 is undefined. For
    // from = 60 and to = 70, word 0 gets bits 60..63 and word 1 gets bits 0..5; when one word
    // holds the whole range, both cuts apply to it.
    if (w == first) mask &= ~0ull << (from & 63);
    if (w == last) mask &= ~0ull >> (63 - ((to - 1) & 63));
    op(words[w], mask);
  }
}

// Sets bits from..to-1 and returns how many were clear before.
int32_t setBits(uint64_t* words, int32_t from, int32_t to) {
  int32_t changed = 0;
  forBitRange(words, from, to, [&](uint64_t& word, uint64_t mask) {
    // Counted before the word changes, so bits that were already set add nothing.
    changed += std::popcount(mask & ~word);
    word |= mask;
  });
  return changed;
}

// Clears bits from..to-1 and returns how many were set before.
int32_t clearBits(uint64_t* words, int32_t from, int32_t to) {
  int32_t changed = 0;
  forBitRange(words, from, to, [&](uint64_t& word, uint64_t mask) {
    changed += std::popcount(mask & word);
    word &= ~mask;
  });
  return changed;
}

// Bits past the last column of a row and past the last row of a column count as filled, so
// word scans stop at the edge by themselves.
void fillPadding(FillBuffer& fill) {
  FillIndex& ix = fill.index;
  // With a width of 100 a row has two words, and bits 100..127 are set here. The counts setBits
  // returns are dropped, so filledInRow covers real columns only.
  const int32_t rowBitsUsed = ix.rowWords * 64;
  if (fill.width < rowBitsUsed) {
    for (int32_t y = 0; y < fill.height; ++y) {
      setBits(&ix.rowBits[static_cast<size_t>(y) * ix.rowWords], fill.width, rowBitsUsed);
    }
  }
  const int32_t columnBitsUsed = ix.columnWords * 64;
  if (fill.height < columnBitsUsed) {
    for (int32_t x = 0; x < fill.width; ++x) {
      setBits(&ix.columnBits[static_cast<size_t>(x) * ix.columnWords], fill.height, columnBitsUsed);
    }
  }
}

uint64_t* rowWordsOf(FillBuffer& fill, int32_t y) {
  return &fill.index.rowBits[static_cast<size_t>(y) * fill.index.rowWords];
}
const uint64_t* columnWordsOf(const FillBuffer& fill, int32_t x) {
  return &fill.index.columnBits[static_cast<size_t>(x) * fill.index.columnWords];
}
uint64_t* columnWordsOf(FillBuffer& fill, int32_t x) {
  return &fill.index.columnBits[static_cast<size_t>(x) * fill.index.columnWords];
}

uint64_t* summaryOf(FillBuffer& fill, int32_t x) {
  return &fill.index.columnSummary[static_cast<size_t>(x) * fill.index.summaryWords];
}
const uint64_t* summaryOf(const FillBuffer& fill, int32_t x) {
  return &fill.index.columnSummary[static_cast<size_t>(x) * fill.index.summaryWords];
}

// The summary of column x worked out again from its words.
void refreshSummary(FillBuffer& fill, int32_t x) {
  uint64_t* summary = summaryOf(fill, x);
  const uint64_t* words = columnWordsOf(fill, x);
  // Rebuilt from zero because restrictToRect also clears bits, and a word that lost some may still
  // hold others. Bit w of the summary says that word w of the column is not zero; padding counts
  // towards that for the last word.
  std::fill_n(summary, fill.index.summaryWords, 0ull);
  for (int32_t w = 0; w < fill.index.columnWords; ++w) {
    if (words[w] != 0) summary[w >> 6] |= 1ull << (w & 63);
  }
}

// Compares rows y - 1 and y for y in from..to (clipped to 1..height - 1).
void updateSameAsAbove(FillBuffer& fill, int32_t from, int32_t to) {
  const auto words = static_cast<size_t>(fill.index.rowWords) * sizeof(uint64_t);
  for (int32_t y = std::max(from, 1); y <= std::min(to, fill.height - 1); ++y) {
    fill.index.sameAsAbove[y] =
        std::memcmp(rowWordsOf(fill, y - 1), rowWordsOf(fill, y), words) == 0;
  }
}

// Works out bits w0..w1 of row y's rowDiffers again (0 < y < height).
void refreshRowDiffers(FillBuffer& fill, int32_t y, int32_t w0, int32_t w1) {
  FillIndex& ix = fill.index;
  const uint64_t* here = rowWordsOf(fill, y);
  const uint64_t* above = rowWordsOf(fill, y - 1);
  uint64_t* bits = &ix.rowDiffers[static_cast<size_t>(y) * ix.differsWords];
  // One bit per word of the row: set when that word differs from the same word one row up. Padding
  // is equal in all rows and so never makes a difference.
  for (int32_t w = w0; w <= w1; ++w) {
    const uint64_t bit = 1ull << (w & 63);
    if (here[w] != above[w]) {
      bits[w >> 6] |= bit;
    } else {
      bits[w >> 6] &= ~bit;
    }
  }
}

// The part of the rectangle inside the buffer, as half-open bounds; false when nothing is left.
bool clip(const FillBuffer& fill, int32_t x, int32_t y, int32_t width, int32_t height, int32_t& x0,
          int32_t& y0, int32_t& x1, int32_t& y1) {
  x0 = std::max<int32_t>(x, 0);
  y0 = std::max<int32_t>(y, 0);
  // The sum is made in 64 bits so that a large x plus width cannot wrap before it is cut to the
  // buffer. A negative x shortens the rectangle rather than moving it: x = -5 and width = 20 in a
  // buffer 10 wide give 0..10, with 15 cut to 10.
  x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, fill.width));
  y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, fill.height));
  return x0 < x1 && y0 < y1;
}

// What the index's tables take, each rounded as its allocation rounds.
uint64_t fillIndexBytes(uint64_t w, uint64_t h) {
  // Mirrors the index allocations in createFillBuffer one for one. A table added there needs its
  // entry here too, or the memory check made before allocating comes out too low. For 1000 x 500
  // the row bits take 16 words x 500 rows x 8 = 64000 bytes before rounding.
  const uint64_t tables[] = {(w + 63) / 64 * h * sizeof(uint64_t),
                             (h + 63) / 64 * w * sizeof(uint64_t),
                             ((h + 63) / 64 + 63) / 64 * w * sizeof(uint64_t),
                             h * sizeof(int32_t),
                             w * sizeof(int32_t),
                             w * sizeof(int32_t),
                             h,
                             ((w + 63) / 64 + 63) / 64 * h * sizeof(uint64_t),
                             w * sizeof(ColumnMemo),
                             w * sizeof(RowHop),
                             w * sizeof(RowHop),
                             kRejectedCornerSlots * sizeof(RejectedCorner),
                             w * kKnownRunsPerColumn * sizeof(KnownRun),
                             kMarkLogSize * sizeof(MarkedRect)};
  uint64_t total = 0;
  for (const uint64_t bytes : tables) total += roundedBufferSize(static_cast<size_t>(bytes));
  return total;
}

}  // namespace

uint64_t fillBufferRequestBytes(int32_t width, int32_t height) {
  const uint64_t w = static_cast<uint32_t>(std::max(width, 0));
  const uint64_t h = static_cast<uint32_t>(std::max(height, 0));
  // The bytes have one row more than the height: 640 x 480 asks for 640 x 481 = 307840. Negative
  // sizes count as 0.
  return w * (h + 1);
}

uint64_t fillBufferBytes(int32_t width, int32_t height) {
  const uint64_t w = static_cast<uint32_t>(std::max(width, 0));
  const uint64_t h = static_cast<uint32_t>(std::max(height, 0));
  return roundedBufferSize(static_cast<size_t>(fillBufferRequestBytes(width, height))) +
         fillIndexBytes(w, h);
}

RunStatus createFillBufferOrReport(FillBuffer& fill, int32_t width, int32_t height) {
  if (createFillBuffer(fill, width, height)) return RunStatus::proceed();
  // The figure reported is the request for the cell bytes alone, without the index tables.
  return RunStatus::outOfMemory("fill buffer", fillBufferRequestBytes(width, height));
}

bool createFillBuffer(FillBuffer& fill, int32_t width, int32_t height) {
  // The old contents go first, so a failed call leaves the buffer released rather than as it was.
  fill.release();
  if (width <= 0 || height <= 0) return false;
  const auto w = static_cast<size_t>(width);
  const auto h = static_cast<size_t>(height);
  FillIndex& ix = fill.index;
  // Refused whole before any part is allocated when the machine cannot hold it.
  if (!memoryWouldFit(fillBufferBytes(width, height))) return false;
  ix.rowWords = static_cast<int32_t>((w + 63) / 64);
  ix.columnWords = static_cast<int32_t>((h + 63) / 64);
  fill.bytes = allocateBuffer(static_cast<size_t>(fillBufferRequestBytes(width, height)));
  ix.rowBits = allocateBufferOf<uint64_t>(static_cast<size_t>(ix.rowWords) * h);
  ix.columnBits = allocateBufferOf<uint64_t>(static_cast<size_t>(ix.columnWords) * w);
  ix.summaryWords = (ix.columnWords + 63) / 64;
  ix.columnSummary = allocateBufferOf<uint64_t>(static_cast<size_t>(ix.summaryWords) * w);
  ix.filledInRow = allocateBufferOf<int32_t>(h);
  ix.firstFilled = allocateBufferOf<int32_t>(w);
  ix.lastFilled = allocateBufferOf<int32_t>(w);
  ix.sameAsAbove = allocateBufferOf<uint8_t>(h);
  ix.differsWords = (ix.rowWords + 63) / 64;
  ix.rowDiffers = allocateBufferOf<uint64_t>(static_cast<size_t>(ix.differsWords) * h);
  ix.memo = allocateBufferOf<ColumnMemo>(w);
  ix.hopsAbove = allocateBufferOf<RowHop>(w);
  ix.hopsHere = allocateBufferOf<RowHop>(w);
  ix.rejected = allocateBufferOf<RejectedCorner>(kRejectedCornerSlots);
  ix.knownRuns = allocateBufferOf<KnownRun>(w * kKnownRunsPerColumn);
  ix.markLog = allocateBufferOf<MarkedRect>(kMarkLogSize);
  // One missing table gives back all the others, so the buffer is never left partly built.
  if (!fill.bytes || !ix.rowBits || !ix.columnBits || !ix.columnSummary || !ix.filledInRow ||
      !ix.firstFilled || !ix.lastFilled || !ix.sameAsAbove || !ix.rowDiffers || !ix.memo ||
      !ix.hopsAbove || !ix.hopsHere || !ix.rejected || !ix.knownRuns || !ix.markLog) {
    fill.release();
    return false;
  }
  // Set only once every table exists, and before fillPadding and refreshSummary, which work from
  // these sizes.
  fill.width = width;
  fill.height = height;
  std::fill_n(ix.knownRuns.data(), w * kKnownRunsPerColumn, KnownRun{});
  // An empty column has first = height and last = -1. Range tests against these reject any rows,
  // and the min and max in markFilled take over the first mark without a special case.
  std::fill_n(ix.firstFilled.data(), w, height);
  std::fill_n(ix.lastFilled.data(), w, -1);
  std::fill_n(ix.sameAsAbove.data() + 1, h - 1, uint8_t{1});
  // Has to come before the summaries, which are worked out from the padded column words.
  fillPadding(fill);
  for (int32_t x = 0; x < width; ++x) refreshSummary(fill, x);
  return true;
}

void markFilled(FillBuffer& fill, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t x0, y0, x1, y1;
  // A rectangle wholly outside the buffer changes nothing and is not logged.
  if (!fill.exists() || !clip(fill, x, y, width, height, x0, y0, x1, y1)) return;
  for (int32_t r = y0; r < y1; ++r) {
    std::memset(fill.bytes.data() + static_cast<size_t>(r) * fill.width + x0, kFilled,
                static_cast<size_t>(x1 - x0));
    // Adds only the cells that were free, so overlapping marks do not count twice: with columns
    // 0..9 filled, marking 5..14 adds 5.
    fill.index.filledInRow[r] += setBits(rowWordsOf(fill, r), x0, x1);
  }
  for (int32_t c = x0; c < x1; ++c) {
    setBits(columnWordsOf(fill, c), y0, y1);
    // Marking only adds bits, so the summary bits of the touched words can be set directly without
    // a rescan. Rows 60..129 touch words 0, 1 and 2.
    setBits(summaryOf(fill, c), y0 >> 6, ((y1 - 1) >> 6) + 1);
    fill.index.firstFilled[c] = std::min(fill.index.firstFilled[c], y0);
    fill.index.lastFilled[c] = std::max(fill.index.lastFilled[c], y1 - 1);
  }
  // Goes one row past the rectangle, as row y1 is compared with row y1 - 1, which has just
  // changed. The row bits must already be up to date.
  updateSameAsAbove(fill, y0, y1);
  for (int32_t r = std::max(y0, 1); r <= std::min(y1, fill.height - 1); ++r) {
    refreshRowDiffers(fill, r, x0 >> 6, (x1 - 1) >> 6);
  }
  // The log is a ring: markCount keeps counting and its remainder picks the slot, so a new entry
  // replaces the oldest once the log is full. The bounds are the clipped, half-open ones.
  fill.index.markLog[fill.index.markCount % kMarkLogSize] = {x0, y0, x1, y1};
  ++fill.index.markCount;
}

void restrictToRect(FillBuffer& fill, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!fill.exists()) return;
  FillIndex& ix = fill.index;
  const auto w = static_cast<size_t>(fill.width);
  const auto h = static_cast<size_t>(fill.height);
  // Everything is filled first, which also discards earlier marks: cells inside the rectangle end
  // up free even if they were filled before.
  std::memset(fill.bytes.data(), kFilled, w * h);
  // Whole words are set, padding included. The clearing below stops at the clipped edges, so the
  // padding stays filled.
  std::fill_n(ix.rowBits.data(), static_cast<size_t>(ix.rowWords) * h, ~0ull);
  std::fill_n(ix.columnBits.data(), static_cast<size_t>(ix.columnWords) * w, ~0ull);
  std::fill_n(ix.columnSummary.data(), static_cast<size_t>(ix.summaryWords) * w, ~0ull);
  std::fill_n(ix.filledInRow.data(), h, fill.width);
  std::fill_n(ix.firstFilled.data(), w, 0);
  std::fill_n(ix.lastFilled.data(), w, fill.height - 1);
  std::fill_n(ix.sameAsAbove.data(), h, uint8_t{1});
  std::fill_n(ix.rowDiffers.data(), static_cast<size_t>(ix.differsWords) * h, 0ull);
  int32_t x0, y0, x1, y1;
  // With no part of the rectangle inside, the buffer stays wholly filled.
  if (!clip(fill, x, y, width, height, x0, y0, x1, y1)) return;
  // Inside the rectangle's columns the filled rows are those above and below it.
  const bool filledAbove = y0 > 0;
  const bool filledBelow = y1 < fill.height;
  for (int32_t r = y0; r < y1; ++r) {
    std::memset(fill.bytes.data() + static_cast<size_t>(r) * w + x0, 0,
                static_cast<size_t>(x1 - x0));
    ix.filledInRow[r] -= clearBits(rowWordsOf(fill, r), x0, x1);
  }
  for (int32_t c = x0; c < x1; ++c) {
    clearBits(columnWordsOf(fill, c), y0, y1);
    refreshSummary(fill, c);
    // For a height of 100, freeing rows 20..79 gives 0 and 99, freeing 0..79 gives 80 and 99, and
    // freeing 20..99 gives 0 and 19. In the first case the range spans free rows, so it only
    // bounds the filled ones; a column freed whole gets 100 and -1, as in a new buffer.
    ix.firstFilled[c] = filledAbove ? 0 : (filledBelow ? y1 : fill.height);
    ix.lastFilled[c] = filledBelow ? fill.height - 1 : (filledAbove ? y0 - 1 : -1);
  }
  // Only the rows where the rectangle begins and ends differ from the row above.
  updateSameAsAbove(fill, y0, y0);
  updateSameAsAbove(fill, y1, y1);
  for (const int32_t r : {y0, y1}) {
    if (r > 0 && r < fill.height) refreshRowDiffers(fill, r, 0, ix.rowWords - 1);
  }
  // Space has become free again: logged as a mark over everything, it retires every known run.
  ix.markLog[ix.markCount % kMarkLogSize] = {0, 0, fill.width, fill.height};
  ++ix.markCount;
}

int32_t FillBuffer::nextFilledInRow(int32_t y, int32_t x) const {
  if (x >= width) return width;
  const uint64_t* words = &index.rowBits[static_cast<size_t>(y) * index.rowWords];
  int32_t w = x >> 6;
  // Drops the columns left of x; x itself still counts, so a filled x is returned as it is.
  uint64_t filledBits = words[w] & (~0ull << (x & 63));
  while (filledBits == 0) {
    // Reached when the width is a multiple of 64 and there is no padding to stop at. Otherwise a
    // row free to its end stops at its first padding bit, which is the width.
    if (++w == index.rowWords) return width;
    filledBits = words[w];
  }
  return std::min(w * 64 + std::countr_zero(filledBits), width);
}

namespace {

// Up to this many rows, the filled columns of 64 columns at a time are the OR of the rows'
// words; taller ranges ask column by column, where the summaries answer in a few words.
constexpr int32_t kRowsOred = 96;

uint64_t filledColumnsOfWord(const FillBuffer& fill, int32_t word, int32_t top, int32_t bottom) {
  const uint64_t* bits = &fill.index.rowBits[static_cast<size_t>(top) * fill.index.rowWords + word];
  uint64_t any = 0;
  // Bit c of the result stands for column word * 64 + c and is set when any row of top..bottom,
  // both included, is filled there.
  for (int32_t y = top; y <= bottom; ++y, bits += fill.index.rowWords) any |= *bits;
  return any;
}

}  // namespace

int32_t FillBuffer::nextColumnWithFilled(int32_t x, int32_t top, int32_t bottom) const {
  // Both ways give the same answer, the first column from x on with a filled cell in top..bottom,
  // or the width when there is none.
  if (bottom - top + 1 > kRowsOred) {
    for (; x < width; ++x) {
      // Most columns of open space are free outside their first..last filled rows.
      if (top > index.lastFilled[x] || bottom < index.firstFilled[x]) continue;
      if (columnHasFilled(x, top, bottom)) return x;
    }
    return width;
  }
  for (int32_t w = x >> 6; w < index.rowWords; ++w) {
    uint64_t any = filledColumnsOfWord(*this, w, top, bottom);
    if (w == x >> 6) any &= ~0ull << (x & 63);
    if (any != 0) return std::min(w * 64 + std::countr_zero(any), width);
  }
  return width;
}

int32_t FillBuffer::previousColumnWithFilled(int32_t x, int32_t top, int32_t bottom) const {
  if (bottom - top + 1 > kRowsOred) {
    for (; x >= 0; --x) {
      if (top > index.lastFilled[x] || bottom < index.firstFilled[x]) continue;
      if (columnHasFilled(x, top, bottom)) return x;
    }
    return -1;
  }
  for (int32_t w = x >> 6; w >= 0; --w) {
    uint64_t any = filledColumnsOfWord(*this, w, top, bottom);
    // Drops the columns right of x, and with them any padding. For x = 70 word 1 keeps bits 0..6;
    // if bit 3 is the highest one set, the result is 64 + 63 - 60 = 67.
    if (w == x >> 6) any &= ~0ull >> (63 - (x & 63));
    if (any != 0) return w * 64 + 63 - std::countl_zero(any);
  }
  return -1;
}

int32_t FillBuffer::freeRunTop(int32_t x, int32_t y) const {
  // Row 0 has nothing above it, and y - 1 would select a word before the column's first.
  if (y == 0) return 0;
  const uint64_t* words = columnWordsOf(*this, x);
  int32_t w = (y - 1) >> 6;
  // Only rows above y are looked at; y itself is not tested. With y = 70 and row 9 the nearest
  // filled one above, word 1 shows nothing, word 0 gives 9, and the run starts at 10.
  uint64_t filledBits = words[w] & (~0ull >> (63 - ((y - 1) & 63)));
  while (filledBits == 0) {
    if (w == 0) return 0;
    filledBits = words[--w];
  }
  return w * 64 + (63 - std::countl_zero(filledBits)) + 1;
}

int32_t FillBuffer::freeRunBottom(int32_t x, int32_t y) const {
  const uint64_t* words = columnWordsOf(*this, x);
  int32_t w = y >> 6;
  // Here row y is tested too: if it is filled, the result is y - 1. In a free column of height 100
  // the padding bit at row 100 ends the scan and gives 99.
  uint64_t filledBits = words[w] & (~0ull << (y & 63));
  while (filledBits == 0) {
    if (++w == index.columnWords) return height - 1;
    filledBits = words[w];
  }
  return std::min(w * 64 + std::countr_zero(filledBits), height) - 1;
}

bool FillBuffer::columnHasFilled(int32_t x, int32_t top, int32_t bottom) const {
  // Settles most misses without reading the column's words. Passing it proves nothing, as there
  // can be free rows between the first and last filled ones.
  if (top > index.lastFilled[x] || bottom < index.firstFilled[x]) return false;
  const uint64_t* words = columnWordsOf(*this, x);
  const int32_t first = top >> 6;
  const int32_t last = bottom >> 6;
  const uint64_t firstMask = ~0ull << (top & 63);
  const uint64_t lastMask = ~0ull >> (63 - (bottom & 63));
  // Within one word both masks must apply together; tested apart, they would report filled rows
  // outside top..bottom.
  if (first == last) return (words[first] & firstMask & lastMask) != 0;
  if ((words[first] & firstMask) != 0 || (words[last] & lastMask) != 0) return true;
  // The words strictly between, by their summary bits first + 1 .. last - 1.
  const uint64_t* summary = summaryOf(*this, x);
  // Each step covers up to 64 words, or 4096 rows. Rows 100..10000 have end words 1 and 156, and
  // the 154 words between them take three steps, of 62, 64 and 28 bits.
  for (int32_t b = first + 1; b < last;) {
    const int32_t inWord = b & 63;
    const int32_t span = std::min(64 - inWord, last - b);
    // A span of 64 has its own case because shifting by 64 is undefined.
    const uint64_t mask = (span == 64 ? ~0ull : ((1ull << span) - 1)) << inWord;
    if ((summary[b >> 6] & mask) != 0) return true;
    b += span;
  }
  return false;
}

}  // namespace kolamo
