/*
 * Checks the two steps of trimming a key-coloured border: finding the cut and applying it. Small
 * pictures are drawn from rows of characters, keyColourCut finds the rectangle to keep, and
 * cutPicture then changes the same picture in place, so its width, height and bytes can be
 * compared afterwards. A second test feeds a cut to offsetsAfterCut and checks how the offset and
 * the page size of a PNG change with it.
 */
#include "placement/trim_borders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolamo {
namespace {

// A picture from rows of characters: '.' the key colour, any other letter a grey of its own.
DecodedPicture picture(const std::vector<std::string>& rows) {
  // The rows must hold at least one string, and each string must be as long as the first: the
  // buffer is sized from rows[0], while the loop below writes three bytes for each character it
  // meets.
  DecodedPicture p;
  p.width = static_cast<uint32_t>(rows[0].size());
  p.height = static_cast<uint32_t>(rows.size());
  p.pixels = allocateBuffer(size_t{p.width} * p.height * 3);
  uint8_t* at = p.pixels.data();
  for (const std::string& row : rows) {
    for (char c : row) {
      // The key colour is 255, 0, 255 and a letter is its own code in red and blue, so 'a' becomes
      // 97, 0, 97. Green is 0 in both.
      const uint8_t rgb[3] = {c == '.' ? uint8_t(255) : uint8_t(c), 0,
                              c == '.' ? uint8_t(255) : uint8_t(c)};
      for (uint8_t v : rgb) *at++ = v;
    }
  }
  return p;
}

TEST(TrimBorders, TheSmallestRectangleOfEveryPixelThatIsNotTheKeyColour) {
  struct Case {
    std::vector<std::string> rows;
    TrimCut cut;
  };
  // In the first case the letters stand at (1, 1) and (2, 2), so columns 1 to 2 and rows 1 to 2
  // stay: left 1, top 1, width 2, height 2.
  const std::vector<Case> cases{
      {{"....", ".a..", "..b.", "...."}, {1, 1, 2, 2}},
      {{"ab", "cd"}, {0, 0, 2, 2}},
      {{"...", "..."}, {0, 0, 1, 1}},  // all key colour: its top-left pixel stays
      {{"....a"}, {4, 0, 1, 1}},
      {{".", "a", "."}, {0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    DecodedPicture p = picture(c.rows);
    const TrimCut cut = keyColourCut(p);
    EXPECT_EQ((std::vector<uint32_t>{cut.left, cut.top, cut.width, cut.height}),
              (std::vector<uint32_t>{c.cut.left, c.cut.top, c.cut.width, c.cut.height}))
        << c.rows[0];
    ASSERT_TRUE(cutPicture(p, cut));
    EXPECT_EQ(p.width, c.cut.width);
    EXPECT_EQ(p.height, c.cut.height);
  }
  // Four columns by three rows are cut to the 2 x 2 letters in the middle, so 4 pixels of 3 bytes
  // leave 12 bytes, packed without the old row width.
  DecodedPicture p = picture({"....", ".ab.", ".cd."});
  ASSERT_TRUE(cutPicture(p, keyColourCut(p)));
  // Both strings are given their length, because the zero green bytes would otherwise end them
  // after the first letter.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.pixels.data()), 12),
            std::string("a\0ab\0bc\0cd\0d", 12));
}

TEST(TrimBorders, TheCutMovesTheOffsetInItsPage) {
  const TrimCut cut{3, 2, 4, 4};
  PngOffsets none;
  offsetsAfterCut(none, cut, 10, 8, true);
  EXPECT_EQ(
      (std::vector<int32_t>{none.offsetX, none.offsetY, none.virtualWidth, none.virtualHeight}),
      (std::vector<int32_t>{3, 2, 10, 8}));
  EXPECT_TRUE(none.gotOffs && none.gotVpag);
  // The offsets add up, 5 + 3 = 8 and 6 + 2 = 8, while the page of 40 x 30 that was already there
  // wins over the 10 x 8 passed in.
  PngOffsets chunks{5, 6, 40, 30, true, true};
  offsetsAfterCut(chunks, cut, 10, 8, false);
  EXPECT_EQ((std::vector<int32_t>{chunks.offsetX, chunks.offsetY, chunks.virtualWidth,
                                  chunks.virtualHeight}),
            (std::vector<int32_t>{8, 8, 40, 30}));
  PngOffsets map;  // the map keeps the flags the file gave
  offsetsAfterCut(map, cut, 10, 8, false);
  EXPECT_FALSE(map.gotOffs || map.gotVpag);
  EXPECT_EQ(map.virtualWidth, 10);
}

}  // namespace
}  // namespace kolamo
