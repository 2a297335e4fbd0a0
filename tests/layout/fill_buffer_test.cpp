/*
 * Checks the fill buffer, one byte per pixel with 0 for free and 255 for filled, together with the
 * index that answers row, column and free-run questions about it. Small cases compare the bytes
 * after marking and restricting with literal pictures, then hand the buffer to a shared helper
 * that works out the index answers again from the pixels. Larger cases choose sizes and rectangles
 * around 64-pixel word boundaries, and a seeded random run mixes marks, restrictions and column
 * questions. A change to how the bytes are written must keep the index in step, or these
 * comparisons fail.
 */
#include "layout/fill_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kolamo {
namespace {

// The index answers, worked out from the bytes pixel by pixel.
void expectIndexMatchesBytes(const FillBuffer& fill) {
  // A failed ASSERT returns from this helper only, so the calling test carries on after it.
  for (int32_t y = 0; y < fill.height; ++y) {
    int32_t filledCount = 0;
    for (int32_t x = 0; x < fill.width; ++x) filledCount += fill.filled(x, y) ? 1 : 0;
    ASSERT_EQ(fill.rowFull(y), filledCount == fill.width) << "row " << y;
    // Row 0 has no row above, so the comparison starts at row 1.
    if (y > 0) {
      const bool same = std::equal(fill.row(y), fill.row(y) + fill.width, fill.row(y - 1));
      ASSERT_EQ(fill.rowSameAsAbove(y), same) << "row " << y;
      // Which 64-column words of the row differ from the row above.
      const FillIndex& ix = fill.index;
      // Each row owns differsWords 64-bit values, with one bit for each 64-column word. Column
      // 4100 lies in word 64, which is bit 0 of the row's second value.
      const uint64_t* differs = &ix.rowDiffers[static_cast<size_t>(y) * ix.differsWords];
      for (int32_t w = 0; w < ix.rowWords; ++w) {
        bool differ = false;
        // The last word may be partial: at width 70, word 1 covers only columns 64 to 69.
        for (int32_t x = w * 64; x < std::min(fill.width, w * 64 + 64); ++x) {
          differ = differ || fill.filled(x, y) != fill.filled(x, y - 1);
        }
        ASSERT_EQ((differs[w >> 6] >> (w & 63) & 1) != 0, differ) << "row " << y << " word " << w;
      }
    }
    for (int32_t x = 0; x < fill.width; ++x) {
      // A free x is its own answer, and a row filled from x to its end gives the width.
      int32_t next = x;
      while (next < fill.width && fill.filled(next, y)) ++next;
      ASSERT_EQ(fill.nextFreeInRow(y, x), next) << x << "," << y;
      // The free-run questions are asked only at free pixels; both ends of the run are inclusive.
      if (fill.filled(x, y)) continue;
      int32_t top = y;
      while (top > 0 && !fill.filled(x, top - 1)) --top;
      int32_t bottom = y;
      while (bottom + 1 < fill.height && !fill.filled(x, bottom + 1)) ++bottom;
      ASSERT_EQ(fill.freeRunTop(x, y), top) << x << "," << y;
      ASSERT_EQ(fill.freeRunBottom(x, y), bottom) << x << "," << y;
    }
  }
  for (int32_t x = 0; x < fill.width; ++x) {
    for (int32_t top = 0; top < fill.height; ++top) {
      bool any = false;
      for (int32_t bottom = top; bottom < fill.height; ++bottom) {
        // The range grows by one row at a time, so the running result covers top to bottom
        // inclusive.
        any = any || fill.filled(x, bottom);
        ASSERT_EQ(fill.columnHasFilled(x, top, bottom), any) << x << " " << top << ".." << bottom;
      }
    }
  }
}

std::vector<uint8_t> bytesOf(const FillBuffer& fill) {
  // Leaves out the spare row, which lies after width * height bytes.
  return {fill.bytes.data(), fill.bytes.data() + static_cast<size_t>(fill.width) * fill.height};
}

TEST(FillBuffer, CreatedFreeWithOneSpareRow) {
  FillBuffer fill;
  ASSERT_TRUE(createFillBuffer(fill, 70, 3));
  EXPECT_TRUE(fill.exists());
  EXPECT_EQ(fill.width, 70);
  EXPECT_EQ(fill.height, 3);
  EXPECT_EQ(fill.bytes.size(), 70u * 4u);
  for (size_t i = 0; i < fill.bytes.size(); ++i) ASSERT_EQ(fill.bytes.data()[i], 0) << i;
  expectIndexMatchesBytes(fill);
}

TEST(FillBuffer, CreationFailsWithoutPositiveSize) {
  FillBuffer fill;
  EXPECT_FALSE(createFillBuffer(fill, 0, 10));
  EXPECT_FALSE(createFillBuffer(fill, 10, -1));
  EXPECT_FALSE(fill.exists());
}

TEST(FillBuffer, MarkFilledIsClippedAtRightAndBottom) {
  FillBuffer fill;
  ASSERT_TRUE(createFillBuffer(fill, 5, 4));
  // Only columns 3 to 4 and rows 2 to 3 lie inside the 5 x 4 buffer.
  markFilled(fill, 3, 2, 10, 10);
  markFilled(fill, 0, 0, 1, 1);
  markFilled(fill, 1, 1, 0, 3);  // empty: nothing
  const std::vector<uint8_t> expected{
      255, 0, 0, 0,   0,    //
      0,   0, 0, 0,   0,    //
      0,   0, 0, 255, 255,  //
      0,   0, 0, 255, 255,
  };
  EXPECT_EQ(bytesOf(fill), expected);
  EXPECT_EQ(fill.bytes.data()[20], 0) << "the spare row stays untouched";
  expectIndexMatchesBytes(fill);
}

TEST(FillBuffer, RestrictLeavesOnlyTheRectangleFree) {
  FillBuffer fill;
  ASSERT_TRUE(createFillBuffer(fill, 4, 3));
  markFilled(fill, 1, 1, 1, 1);
  // Pixel (1, 1), filled just before, comes out free: restricting overwrites earlier marks inside
  // the rectangle.
  restrictToRect(fill, 1, 0, 2, 2);
  const std::vector<uint8_t> expected{
      255, 0,   0,   255,  //
      255, 0,   0,   255,  //
      255, 255, 255, 255,
  };
  EXPECT_EQ(bytesOf(fill), expected);
  expectIndexMatchesBytes(fill);
  // A rectangle of no size, or one past the edges, leaves everything filled or clipped.
  restrictToRect(fill, 0, 0, 0, 3);
  EXPECT_EQ(bytesOf(fill), std::vector<uint8_t>(12, 255));
  expectIndexMatchesBytes(fill);
  // The clipped rectangle frees columns 2 to 3 of rows 1 to 2 again, although everything was
  // filled.
  restrictToRect(fill, 2, 1, 99, 99);
  EXPECT_EQ(bytesOf(fill),
            (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 0}));
  expectIndexMatchesBytes(fill);
}

TEST(FillBuffer, OperationsOnAnAbsentBufferDoNothing) {
  FillBuffer fill;
  markFilled(fill, 0, 0, 5, 5);
  restrictToRect(fill, 0, 0, 5, 5);
  EXPECT_FALSE(fill.exists());
}

// Word boundaries: sizes around 64 in both directions with rectangles across them.
TEST(FillBuffer, IndexFollowsMarksAcrossWordBoundaries) {
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{
           {63, 65}, {64, 64}, {65, 63}, {130, 3}, {3, 130}, {4200, 3}}) {
    FillBuffer fill;
    ASSERT_TRUE(createFillBuffer(fill, w, h));
    // In the 3-wide buffer this rectangle starts beyond the right edge, so it must mark nothing.
    markFilled(fill, 60, 0, 8, 2);
    markFilled(fill, 0, 60, 2, 8);
    markFilled(fill, 1, 62, 70, 3);
    markFilled(fill, w - 1, h - 1, 1, 1);
    // Matters only at width 4200: columns 4090 to 4109 cross 4096, where the row's difference bits
    // move on to a second 64-bit value.
    markFilled(fill, 4090, 1, 20, 1);
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    expectIndexMatchesBytes(fill);
  }
}

// Column questions over short and tall row ranges (one or many words, the summaries of tall
// columns) after random marks and restrictions, against the bytes.
TEST(FillBuffer, ColumnQuestionsAgreeWithTheBytes) {
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 rng(9);
  for (const auto& [w, h] :
       std::vector<std::pair<int32_t, int32_t>>{{70, 400}, {200, 90}, {5, 4200}}) {
    FillBuffer fill;
    ASSERT_TRUE(createFillBuffer(fill, w, h));
    auto any = [&](int32_t x, int32_t top, int32_t bottom) {
      for (int32_t y = top; y <= bottom; ++y)
        if (fill.filled(x, y)) return true;
      return false;
    };
    for (int step = 0; step < 40; ++step) {
      const int32_t x = int32_t(rng() % uint32_t(w)), y = int32_t(rng() % uint32_t(h));
      const int32_t rw = 1 + int32_t(rng() % 30), rh = 1 + int32_t(rng() % 300);
      // Steps 12, 25 and 38 free everything right of and below (x / 2, y / 2) and fill the rest,
      // so that later questions also meet large free areas.
      if (step % 13 == 12) {
        restrictToRect(fill, x / 2, y / 2, w, h);
      } else {
        markFilled(fill, x, y, rw, rh);
      }
      for (int probe = 0; probe < 200; ++probe) {
        const int32_t px = int32_t(rng() % uint32_t(w));
        int32_t top = int32_t(rng() % uint32_t(h)), bottom = int32_t(rng() % uint32_t(h));
        // Even probes span at most 100 rows; odd ones take two random rows, put in order below.
        if (probe % 2 == 0) bottom = std::min(h - 1, top + int32_t(rng() % 100));
        if (top > bottom) std::swap(top, bottom);
        ASSERT_EQ(fill.columnHasFilled(px, top, bottom), any(px, top, bottom));
        int32_t next = px;
        while (next < w && !any(next, top, bottom)) ++next;
        int32_t previous = px;
        while (previous >= 0 && !any(previous, top, bottom)) --previous;
        // With no filled pixel in the rows asked about, the search to the right gives the width
        // and the one to the left gives -1.
        ASSERT_EQ(fill.nextColumnWithFilled(px, top, bottom), next)
            << px << " " << top << ".." << bottom;
        ASSERT_EQ(fill.previousColumnWithFilled(px, top, bottom), previous)
            << px << " " << top << ".." << bottom;
      }
    }
  }
}

TEST(FillBuffer, ReleaseMakesItAbsent) {
  FillBuffer fill;
  ASSERT_TRUE(createFillBuffer(fill, 8, 8));
  fill.release();
  EXPECT_FALSE(fill.exists());
  EXPECT_EQ(fill.width, 0);
}

}  // namespace
}  // namespace kolamo
