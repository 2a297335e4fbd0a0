#include "placement/caption.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "placement/composition.h"
#include "support/fake_platform.h"

namespace kolamo {
namespace {

constexpr uint8_t kGrey = 100;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 255;

// The fake lays each character out as an 8 x 16 cell whose mask is the cell's 1-pixel frame.
struct Caption : ::testing::Test {
  FakePlatform platform;
  Composition k{platform};

  void canvas(int32_t w, int32_t h) {
    ASSERT_TRUE(createCanvas(k.canvas, w, h));
    std::memset(k.canvas.pixels.data(), kGrey, size_t(w) * h * 3);
  }
  uint8_t at(int32_t x, int32_t y) const {
    const uint8_t* p = k.canvas.at(x, y);
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
    return p[0];
  }
  std::vector<uint8_t> bytes() const {
    return {k.canvas.pixels.data(),
            k.canvas.pixels.data() + size_t(k.canvas.width) * k.canvas.height * 3};
  }
};

// "ab" is 16 x 16: the box is (42, 24) to (60, 42), the white copy starts at (43, 25).
TEST_F(Caption, WhiteTextOverABlackOutlineInsideTheBox) {
  canvas(100, 60);
  drawCaption(k.platform, k.canvas, u"ab", 50, 40);
  struct Expect {
    int32_t x, y;
    uint8_t level;
  };
  const Expect cases[] = {
      {43, 25, kWhite},  // white glyph corner
      {58, 40, kWhite},  // white second glyph's bottom-right corner
      {50, 30, kWhite},  // white first glyph's right edge
      {51, 30, kWhite},  // white second glyph's left edge
      {42, 24, kBlack},  // copy (0, 0): the top-left corner
      {42, 30, kBlack},  // copy (0, *): left edge
      {44, 30, kBlack},  // copies (2, *): left edge one column inside the white one
      {45, 30, kGrey},   // inside the glyph: untouched
      {47, 41, kBlack},  // copies (*, 2): bottom edge one row below the white one
      {59, 30, kBlack},  // copies (2, *): right edge, the box's last column
      {60, 30, kGrey},   // the box's right edge is exclusive
      {47, 42, kGrey},   // and so is its bottom edge
      {41, 30, kGrey},   // left of the box
      {47, 23, kGrey},   // above the box
  };
  for (const Expect& e : cases) EXPECT_EQ(at(e.x, e.y), e.level) << e.x << "," << e.y;
}

// With an odd text width the copies moved right by 2 are one column narrower than the text:
// "a" 7 wide at anchor 50 gives the box 47..55, and only those copies could reach column 55.
TEST_F(Caption, CopiesMovedRightLoseTheirLastColumnWhenTheWidthIsOdd) {
  platform.glyphWidth = 7;
  canvas(100, 60);
  drawCaption(k.platform, k.canvas, u"a", 50, 40);
  EXPECT_EQ(at(48, 30), kWhite);  // white left edge
  EXPECT_EQ(at(54, 30), kWhite);  // white right edge, the glyph complete
  EXPECT_EQ(at(53, 30), kBlack);  // copies (0, *)
  EXPECT_EQ(at(55, 30), kGrey);   // copies (2, *) would end here, past the box's right edge
}

TEST_F(Caption, BoxBeyondTheRightOrBottomEdgeDrawsNothing) {
  struct Case {
    int32_t ax, ay;
    bool drawn;
  };
  // "ab" has right = ax + 10 and bottom = ay + 2 on a 100 x 60 canvas.
  const Case cases[] = {{90, 40, true}, {91, 40, false}, {50, 58, true}, {50, 59, false}};
  for (const Case& c : cases) {
    canvas(100, 60);
    const std::vector<uint8_t> before = bytes();
    drawCaption(k.platform, k.canvas, u"ab", c.ax, c.ay);
    EXPECT_EQ(bytes() != before, c.drawn) << c.ax << "," << c.ay;
    k.canvas.release();
  }
}

TEST_F(Caption, PartsLeftOfOrAboveTheCanvasAreCutOff) {
  canvas(100, 60);
  // "abcd" is 32 wide: the box starts at column -11; the white glyphs at -10, -2, 6, 14.
  drawCaption(k.platform, k.canvas, u"abcd", 5, 14);
  EXPECT_EQ(at(0, 0), kBlack);  // the white copy's top row is -1, clipped; copies (*, 2) start at 0
  EXPECT_EQ(at(5, 10), kWhite);   // second glyph's right edge at -2 + 7
  EXPECT_EQ(at(6, 10), kWhite);   // third glyph's left edge
  EXPECT_EQ(at(0, 14), kWhite);   // the white copy's bottom row, 14
  EXPECT_EQ(at(0, 15), kBlack);   // copies (*, 2) one row further down
  EXPECT_EQ(at(0, 16), kGrey);    // the box's bottom edge
  EXPECT_EQ(at(22, 10), kBlack);  // copies (2, *): the last glyph's right edge at 22
  EXPECT_EQ(at(23, 10), kGrey);
}

TEST_F(Caption, NothingWithoutACanvas) {
  drawCaption(k.platform, k.canvas, u"ab", 50, 40);
  EXPECT_FALSE(k.canvas.exists());
}

}  // namespace
}  // namespace kolamo
