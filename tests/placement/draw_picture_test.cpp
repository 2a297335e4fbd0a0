/*
 * Runs drawPicture on small synthetic pictures and checks the outcome in several places: the
 * printed decision lines, the returned rectangle, the canvas pixels, the marked bytes of the fill
 * buffer and the target left for the next picture. The Draw fixture holds a fake platform and one
 * placement record. A test first calls output(), then overrides settings, minimums or the target,
 * and then calls draw(), which stores the ending status in the record. Tests that loop over cases
 * build a new platform and record for each case instead, because drawing changes the target, the
 * canvas and the first-picture flag.
 */
#include "placement/draw_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "placement/map_file.h"
#include "placement/resample.h"
#include "support/buffer_bytes.h"
#include "support/fake_platform.h"
#include "tests/placement/placement_record.h"

namespace kolamo {
namespace {

// A picture whose every pixel differs from its neighbours, so misplaced copies show.
DecodedPicture pattern(uint32_t w, uint32_t h) {
  DecodedPicture pic;
  pic.width = w;
  pic.height = h;
  pic.kind = PictureKind::png;
  pic.pixels = allocateBuffer(size_t(w) * h * 3);
  // The red byte steps by 7 per column and the green by 13 per row, both wrapping modulo 256. As 7
  // and 13 are odd, a value comes back after 256 columns or rows and not sooner, so a copy shifted
  // by a few pixels cannot match.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &pic.pixels[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x * 7 + 1), p[1] = uint8_t(y * 13 + 2), p[2] = uint8_t(x ^ y);
    }
  return pic;
}

// Builds a one-colour picture by taking pattern()'s size and buffer and overwriting each RGB
// triple. One colour suits the tests that scale or clip, since the expected value of a pixel
// inside the picture does not depend on the filter.
DecodedPicture solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  DecodedPicture pic = pattern(w, h);
  for (size_t i = 0; i < pic.pixels.size(); i += 3)
    pic.pixels[i] = r, pic.pixels[i + 1] = g, pic.pixels[i + 2] = b;
  return pic;
}

struct Draw : ::testing::Test {
  // The platform must stay declared before the record: members are initialised in declaration
  // order, and the record is built from the platform.
  FakePlatform platform;
  PlacementRecord k{platform};

  // A single-picture run over a W x H output: the loop has set the minimums to 0 and the
  // search has created the fill buffer.
  void output(int32_t w, int32_t h) {
    // Sets the output size, the minimums and the target together, so call it first in a test;
    // calling it later would undo the test's own minimums and target. With minimums of 0 the space
    // left beside a picture is not below the minimum, so a target does not count as full and
    // nothing is centred.
    k.settings.outputWidth = w;
    k.settings.outputHeight = h;
    k.loop.minMosaicWidth = 0;
    k.loop.minMosaicHeight = 0;
    k.target = {0, 0, w, h};
    ASSERT_TRUE(createFillBuffer(k.fill, w, h));
  }
  // Draws as the placement loop does, its ending status kept as the run driver would take it.
  DrawResult draw(const DecodedPicture& pic) {
    const DrawResult r = drawPicture(drawContext(k), u"pics/a.png", pic);
    // Without this the record would not learn of an out-of-memory status, and the tests that look
    // at k.end or k.ending() would see no change.
    keepEnd(k, r.status);
    return r;
  }

  std::vector<uint8_t> pixel(int32_t x, int32_t y) const {
    const uint8_t* p = k.canvas.at(x, y);
    return {p[0], p[1], p[2]};
  }
  // True when the canvas holds `rgb` (ow x oh) at (x, y).
  bool holds(const uint8_t* rgb, int32_t x, int32_t y, int32_t ow, int32_t oh) const {
    // Compares row by row because the canvas is usually wider than the picture, so its rows lie
    // further apart than the ow * 3 bytes of the source. The rectangle has to lie wholly inside
    // the canvas.
    for (int32_t r = 0; r < oh; ++r)
      if (std::memcmp(k.canvas.at(x, y + r), rgb + size_t(r) * ow * 3, size_t(ow) * 3) != 0)
        return false;
    return true;
  }
  // The filled bytes of the fill buffer are exactly the rectangle.
  void expectMarked(Rect r) const {
    for (int32_t y = 0; y < k.fill.height; ++y)
      for (int32_t x = 0; x < k.fill.width; ++x) {
        // The right and bottom edges are exclusive, so a rectangle of {0, 0, 0, 0} contains no
        // position and expects an entirely unmarked buffer; the rejection test relies on that.
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        // The assertion leaves this helper at the first wrong byte, which avoids thousands of
        // messages, but the calling test carries on.
        ASSERT_EQ(k.fill.filled(x, y), inside) << x << "," << y;
      }
  }
  // Creates the canvas ahead of the drawing, filled with a known grey, so a test can tell whether
  // drawPicture repainted it. It reads the size from the settings, so output() has to come before
  // it.
  void fillCanvas(uint8_t v) {
    ASSERT_TRUE(createCanvas(k.canvas, k.settings.outputWidth, k.settings.outputHeight));
    std::memset(k.canvas.pixels.data(), v, size_t(k.canvas.width) * k.canvas.height * 3);
  }
};

// The factors are 1920 / 800 = 2.4 and 1080 / 600 = 1.8. The smaller one is used for both axes,
// giving 800 * 1.8 = 1440 by 1080. The 480 columns left are not below the minimum of 0, so the
// picture stays at the left and the rest of the new canvas is black.
TEST_F(Draw, WallpaperFitsTheHeightAtTheTopLeft) {
  output(1920, 1080);
  const DecodedPicture pic = pattern(800, 600);
  const DrawResult r = draw(pic);
  EXPECT_EQ(platform.out,
            "Image:  800 x 600\n"
            "Output: 1920 x 1080\n"
            "Scale:  2.400000 x 1.800000\n"
            "Decided scale (1=X, 2=Y): 2\n"
            "Output size: 1440 x 1080\n"
            "Draw at: 0,0\n");
  ASSERT_TRUE(r.drawn);
  EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{0, 0, 1440, 1080}));
  ASSERT_TRUE(k.canvas.exists());
  EXPECT_EQ(k.canvas.width, 1920);
  EXPECT_EQ(k.canvas.height, 1080);
  std::vector<uint8_t> scaled(1440u * 1080u * 3u);
  resampleBSpline(pic.pixels.data(), 800, 600, scaled.data(), 1440, 1080);
  EXPECT_TRUE(holds(scaled.data(), 0, 0, 1440, 1080));
  EXPECT_EQ(pixel(1440, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(pixel(1919, 1079), (std::vector<uint8_t>{0, 0, 0}));
  expectMarked({0, 0, 1440, 1080});
  // The remaining target starts diagonally past the picture: x and y move by the drawn size, and
  // width and height shrink by it, here 1920 - 1440 = 480 and 1080 - 1080 = 0.
  EXPECT_EQ(k.target, (Rect{1440, 1080, 480, 0}));
  EXPECT_FALSE(k.firstPictureOfRun);
}

// The height factor 3.2 would make the picture 333 * 3.2 = 1065 columns wide, more than the 1000
// available, so the width factor is taken. The height is then 250 * 3.003003 = 750.75, rounded to
// 751.
TEST_F(Draw, WidthDecidesWhenTheHeightFactorWouldOverflow) {
  output(1000, 800);
  const DrawResult r = draw(pattern(333, 250));
  EXPECT_EQ(platform.out,
            "Image:  333 x 250\n"
            "Output: 1000 x 800\n"
            "Scale:  3.003003 x 3.200000\n"
            "Decided scale (1=X, 2=Y): 1\n"
            "Output size: 1000 x 751\n"
            "Draw at: 0,0\n");
  EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{0, 0, 1000, 751}));
}

// A tie makes no difference to the size, but it fixes the axis reported and, with it, the axis on
// which leftover space is measured.
TEST_F(Draw, EqualFactorsDecideByTheHeight) {
  output(400, 200);
  draw(pattern(200, 100));
  EXPECT_NE(platform.out.find("Scale:  2.000000 x 2.000000\nDecided scale (1=X, 2=Y): 2\n"),
            std::string::npos);
}

// The target counts as full because the leftover width, 500 - 400 = 100, is below the minimum of
// 160: no further picture would fit beside this one. It is then centred at 100 + 100 / 2 = 150,
// and the whole target is marked, including the empty margins.
TEST_F(Draw, FullMosaicTargetIsCentredAndMarkedWhole) {
  output(1000, 600);
  k.loop.minMosaicWidth = 160;
  k.loop.minMosaicHeight = 120;
  k.target = {100, 50, 500, 400};
  const DecodedPicture pic = pattern(400, 400);
  const DrawResult r = draw(pic);
  EXPECT_EQ(platform.out,
            "Image:  400 x 400\n"
            "Output: 500 x 400\n"
            "Scale:  1.250000 x 1.000000\n"
            "Decided scale (1=X, 2=Y): 2\n"
            "Output size: 400 x 400\n"
            "Rect is full - centering\n"
            "Draw at: 150,50\n");
  EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{150, 50, 400, 400}));
  // Scale exactly 1: the pixels are copied, not resampled.
  EXPECT_TRUE(holds(pic.pixels.data(), 150, 50, 400, 400));
  EXPECT_EQ(pixel(149, 50), (std::vector<uint8_t>{0, 0, 0}));
  expectMarked({100, 50, 500, 400});
  // The rest is reckoned from the target's own corner, not from the centred position: 100 + 400 =
  // 500, although the picture's right edge is at 550.
  EXPECT_EQ(k.target, (Rect{500, 450, 100, 0}));
}

// The same rule on the other axis: the width decides, the leftover height of 500 - 400 = 100 is
// below the minimum of 120, and half of it moves the picture down to row 50.
TEST_F(Draw, FullTargetAcrossTheWidthCentresVertically) {
  output(600, 1000);
  k.loop.minMosaicWidth = 160;
  k.loop.minMosaicHeight = 120;
  k.target = {0, 0, 400, 500};
  const DrawResult r = draw(pattern(400, 400));
  EXPECT_NE(platform.out.find("Decided scale (1=X, 2=Y): 1\n"), std::string::npos);
  EXPECT_NE(platform.out.find("Rect is full - centering\nDraw at: 0,50\n"), std::string::npos);
  EXPECT_EQ(r.y, 50);
  expectMarked({0, 0, 400, 500});
}

TEST_F(Draw, TargetWithRoomLeftIsNotCentredAndOnlyThePictureMarked) {
  output(1000, 600);
  k.loop.minMosaicWidth = 160;
  k.loop.minMosaicHeight = 120;
  k.target = {0, 0, 600, 400};  // 600 - 400 leaves 200 >= 160
  const DrawResult r = draw(pattern(400, 400));
  EXPECT_EQ(platform.out.find("centering"), std::string::npos);
  EXPECT_EQ(r.x, 0);
  expectMarked({0, 0, 400, 400});
}

// A 1280 x 1024 screen has the ratio 1.25, against 4:3. When the width decides, the height factor
// is multiplied by (4/3) / 1.25 = 1.066667, so 1.6 becomes 1.706667 and 600 rows become 1024. When
// the height decides, the width factor gets the inverse, 0.9375: 1.28 becomes 1.2 and 600 columns
// become 720.
TEST_F(Draw, Force43CorrectsTheOtherAxisForTheScreen) {
  struct Case {
    uint32_t w, h;
    const char* line;
    Rect drawn;
  };
  const Case cases[] = {
      {800,
       600,
       "Decided scale (1=X, 2=Y): 1\nY scale ratio - 1.066667 - new scale 1.706667\n",
       {0, 0, 1280, 1024}},
      {600,
       800,
       "Decided scale (1=X, 2=Y): 2\nX scale ratio - 0.937500 - new scale 1.200000\n",
       {0, 0, 720, 1024}},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.screen = {1280, 1024};
    PlacementRecord kk(p);
    kk.settings.outputWidth = 1280, kk.settings.outputHeight = 1024;
    kk.loop.minMosaicWidth = kk.loop.minMosaicHeight = 0;
    kk.settings.force43 = true;
    kk.target = {0, 0, 1280, 1024};
    const DrawResult r = drawPicture(drawContext(kk), u"a.png", pattern(c.w, c.h));
    EXPECT_NE(p.out.find(c.line), std::string::npos) << p.out;
    EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), c.drawn) << c.w << "x" << c.h;
  }
}

// With no screen size there is no ratio to correct by, so both axes keep the factor 1.6 and the
// height is 600 * 1.6 = 960.
TEST_F(Draw, Force43DoesNothingWithoutAScreenSize) {
  platform.screen = {0, 0};
  output(1280, 1024);
  k.settings.force43 = true;
  const DrawResult r = draw(pattern(800, 600));
  EXPECT_EQ(platform.out.find("ratio"), std::string::npos);
  EXPECT_EQ(r.height, 960);
}

// A maxScale of -1 means the picture is drawn at its own size or not at all. The rejection comes
// before any factor is printed and leaves everything as it was: no canvas, nothing marked, the
// target whole, and the next picture still counts as the run's first.
TEST_F(Draw, NoscaleRejectsAPictureOnePixelTooWide) {
  output(100, 100);
  k.settings.maxScale = -1;
  const DrawResult r = draw(pattern(101, 50));
  EXPECT_EQ(platform.out,
            "Image:  101 x 50\n"
            "Output: 100 x 100\n"
            "Rejecting - image too large for noscale.\n");
  EXPECT_FALSE(r.drawn);
  EXPECT_FALSE(k.canvas.exists());
  EXPECT_EQ(k.target, (Rect{0, 0, 100, 100}));
  expectMarked({0, 0, 0, 0});
  EXPECT_TRUE(k.firstPictureOfRun);
}

// The leftover width of 20 is below the minimum of 80, which would centre a scaled picture. Under
// noscale it stays in the corner and only its own 80 x 50 is marked, so the space around it
// remains free for other pictures.
TEST_F(Draw, NoscaleNeitherCentresNorMarksTheWholeTarget) {
  output(300, 200);
  k.settings.maxScale = -1;
  k.loop.minMosaicWidth = 80;  // as the loop sets them under noscale
  k.loop.minMosaicHeight = 50;
  k.target = {10, 20, 100, 100};
  const DecodedPicture pic = pattern(80, 50);
  const DrawResult r = draw(pic);
  EXPECT_EQ(platform.out,
            "Image:  80 x 50\n"
            "Output: 100 x 100\n"
            "Scale:  1.000000 x 1.000000\n"
            "Decided scale (1=X, 2=Y): 2\n"
            "Output size: 80 x 50\n"
            "Draw at: 10,20\n");
  EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{10, 20, 80, 50}));
  EXPECT_TRUE(holds(pic.pixels.data(), 10, 20, 80, 50));
  expectMarked({10, 20, 80, 50});
  EXPECT_EQ(k.target, (Rect{90, 70, 20, 50}));
}

// Padding is taken off both sides of the target, 100 - 2 * 3 = 94, and the picture starts 3 pixels
// in from the corner.
TEST_F(Draw, PaddingFitsIntoTheTargetLessItAndLeavesTheRestRightAfterThePicture) {
  output(300, 200);
  k.settings.maxScale = -1;
  k.loop.minMosaicWidth = 80;
  k.loop.minMosaicHeight = 50;
  k.settings.padding = 3;
  k.target = {10, 20, 100, 100};
  const DecodedPicture pic = pattern(80, 50);
  const DrawResult r = draw(pic);
  EXPECT_EQ(platform.out,
            "Image:  80 x 50\n"
            "Output: 94 x 94\n"
            "Scale:  1.000000 x 1.000000\n"
            "Decided scale (1=X, 2=Y): 2\n"
            "Output size: 80 x 50\n"
            "Draw at: 13,23\n");
  EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{13, 23, 80, 50}));
  EXPECT_TRUE(holds(pic.pixels.data(), 13, 23, 80, 50));
  expectMarked({13, 23, 80, 50});
  // The next picture keeps its padding from the column and the row after this one.
  EXPECT_EQ(k.target, (Rect{93, 73, 17, 47}));
}

// A full target is marked less the padding, and but for the ring the extrusion covers, which
// is no picture's: the copy search takes only marked space.
TEST_F(Draw, ExtrusionRepeatsTheEdgesAndStaysUnmarkedInAFullTarget) {
  // The padding leaves 480 x 380, which the 380 x 380 picture fits at scale 1. The 100 spare
  // columns are below the minimum of 160, so it is centred at 100 + 10 + 50 = 160.
  output(1000, 600);
  k.loop.minMosaicWidth = 160;
  k.loop.minMosaicHeight = 120;
  k.settings.padding = 10;
  k.settings.extrude = 2;
  k.target = {100, 50, 500, 400};
  const DecodedPicture pic = pattern(380, 380);
  const DrawResult r = draw(pic);
  EXPECT_NE(platform.out.find("Output: 480 x 380\n"), std::string::npos) << platform.out;
  EXPECT_NE(platform.out.find("Rect is full - centering\nDraw at: 160,60\n"), std::string::npos);
  ASSERT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{160, 60, 380, 380}));
  EXPECT_TRUE(holds(pic.pixels.data(), 160, 60, 380, 380));
  auto source = [&](int32_t x, int32_t y) {
    const uint8_t* p = &pic.pixels[(size_t(y) * 380 + x) * 3];
    return std::vector<uint8_t>{p[0], p[1], p[2]};
  };
  // The extrusion is two pixels wide on each side. Corners repeat the corner pixel, sides repeat
  // the nearest edge pixel of the same row or column, and the third pixel out, at columns 157 and
  // 542, is still background.
  EXPECT_EQ(pixel(158, 58), source(0, 0));
  EXPECT_EQ(pixel(159, 100), source(0, 40));
  EXPECT_EQ(pixel(300, 59), source(140, 0));
  EXPECT_EQ(pixel(541, 441), source(379, 379));
  EXPECT_EQ(pixel(157, 100), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(pixel(542, 100), (std::vector<uint8_t>{0, 0, 0}));
  for (int32_t y = 0; y < k.fill.height; ++y)
    for (int32_t x = 0; x < k.fill.width; ++x) {
      const bool inner = x >= 110 && x < 590 && y >= 60 && y < 440;
      // Only the columns of the ring need excluding here. Its rows, 58 to 59 and 440 to 441,
      // already lie in the unmarked padding, because the picture fills the full height inside it.
      const bool ring = (x >= 158 && x < 160) || (x >= 540 && x < 542);
      ASSERT_EQ(k.fill.filled(x, y), inner && !ring) << x << "," << y;
    }
  EXPECT_EQ(k.target, (Rect{490, 440, 110, 10}));
}

// The padding takes 10 from each axis, leaving 0 and -2, printed as 0 x 0. This is declined before
// scaling, unlike a target that is itself 0 wide, which is raised to one pixel in
// ZeroSizedOutputIsRaisedToOnePixel.
TEST_F(Draw, ScaledPictureWithoutRoomInsideThePaddingIsDeclined) {
  output(100, 100);
  k.settings.padding = 5;
  k.target = {0, 0, 10, 8};
  const DrawResult r = draw(pattern(4, 4));
  EXPECT_FALSE(r.drawn);
  EXPECT_EQ(platform.out,
            "Image:  4 x 4\n"
            "Output: 0 x 0\n"
            "Rejecting - no room inside the padding.\n");
  EXPECT_FALSE(k.canvas.exists());
  EXPECT_EQ(k.target, (Rect{0, 0, 10, 8}));
}

// Noscale suppresses centring but not the test for a full target: 100 - 80 = 20 is below 80, so
// stretching applies and the picture covers all 100 x 100 in spite of maxScale.
TEST_F(Draw, NoscaleWithStretchStillStretchesIntoAFullTarget) {
  output(300, 200);
  k.settings.maxScale = -1;
  k.settings.stretchLast = true;
  k.loop.minMosaicWidth = 80;
  k.loop.minMosaicHeight = 50;
  k.target = {0, 0, 100, 100};
  const DrawResult r = draw(pattern(80, 50));
  EXPECT_NE(platform.out.find("Note: stretch is overriding aspect ratio based scaling\n"
                              "Output size: 100 x 100\n"),
            std::string::npos);
  EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{0, 0, 100, 100}));
  expectMarked({0, 0, 100, 100});
}

// Both limits are inclusive: a factor of exactly 1 passes either way. 100 x 50 into 200 x 100
// needs a factor of 2, and 400 x 200 needs 0.5. These rejections follow the decided-scale line,
// since the factor has to be known first.
TEST_F(Draw, ScaleLimits) {
  struct Case {
    int32_t maxScale, minScale;
    uint32_t w, h;          // into 200 x 100
    const char* rejection;  // null: drawn
  };
  const Case cases[] = {
      {1, 0, 100, 50, "Rejecting - scale larger than maxscale (1).\n"},
      {1, 0, 200, 100, nullptr},  // exactly 1 is accepted
      {2, 0, 100, 50, nullptr},
      {99999, 1, 400, 200, "Rejecting - scale smaller than minscale (1).\n"},
      {99999, 1, 200, 100, nullptr},
      {99999, 0, 4000, 2000, nullptr},   // 0 disables the lower limit
      {99999, -3, 4000, 2000, nullptr},  // and so does a negative one
  };
  for (const Case& c : cases) {
    FakePlatform p;
    PlacementRecord kk(p);
    kk.settings.outputWidth = 200, kk.settings.outputHeight = 100;
    kk.loop.minMosaicWidth = kk.loop.minMosaicHeight = 0;
    kk.settings.maxScale = c.maxScale;
    kk.settings.minScale = c.minScale;
    kk.target = {0, 0, 200, 100};
    const DrawResult r = drawPicture(drawContext(kk), u"a.png", pattern(c.w, c.h));
    SCOPED_TRACE(std::to_string(c.w) + " max " + std::to_string(c.maxScale) + " min " +
                 std::to_string(c.minScale));
    EXPECT_EQ(r.drawn, c.rejection == nullptr);
    if (c.rejection) {
      EXPECT_TRUE(p.out.ends_with(std::string("Decided scale (1=X, 2=Y): 2\n") + c.rejection));
      EXPECT_FALSE(kk.canvas.exists());
      EXPECT_EQ(kk.target, (Rect{0, 0, 200, 100}));
    }
  }
}

TEST_F(Draw, StretchOnlyWhenTheTargetIsFull) {
  output(1000, 600);
  k.settings.stretchLast = true;
  k.loop.minMosaicWidth = 160;
  k.loop.minMosaicHeight = 120;
  k.target = {0, 0, 500, 400};
  const DrawResult full = draw(pattern(400, 400));
  EXPECT_NE(platform.out.find("Note: stretch is overriding aspect ratio based scaling\n"
                              "Output size: 500 x 400\n"
                              "Draw at: 0,0\n"),
            std::string::npos);
  EXPECT_EQ((Rect{full.x, full.y, full.width, full.height}), (Rect{0, 0, 500, 400}));

  // The second target is 500 x 600, and the width decides at 1.25, giving 500 x 500. The 100 rows
  // left are not below the minimum of 50, so the aspect ratio is kept.
  platform.out.clear();
  k.target = {500, 0, 500, 600};  // 600 - 500 leaves room for a 50-high picture
  k.loop.minMosaicWidth = 50;
  k.loop.minMosaicHeight = 50;
  const DrawResult roomy = draw(pattern(400, 400));
  EXPECT_EQ(platform.out.find("stretch"), std::string::npos);
  EXPECT_EQ((Rect{roomy.x, roomy.y, roomy.width, roomy.height}), (Rect{500, 0, 500, 500}));
}

// Under bgfirst the chosen colour is stored with the top bit still set, so black is 0x80000000 and
// stays distinct from 0, which leaves the canvas unpainted.
TEST_F(Draw, BgfirstTakesTheFirstScaledPixelEvenWhenBlack) {
  output(20, 10);
  fillCanvas(77);  // a canvas made earlier, as the quadrant layout does
  k.settings.backgroundColour = 0x80000000u;
  DecodedPicture pic = solid(10, 10, 255, 255, 255);
  pic.pixels[0] = pic.pixels[1] = pic.pixels[2] = 0;
  ASSERT_TRUE(draw(pic).drawn);
  EXPECT_EQ(backgroundColour(k.settings, k), 0x80000000u);
  // 0x80000000 is not 0: the canvas was filled, black, before the picture was copied.
  EXPECT_EQ(pixel(15, 5), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(pixel(1, 0), (std::vector<uint8_t>{255, 255, 255}));
}

// The colour is the top bit plus the first pixel, so 10, 20, 30 gives 0x800A141E. Pixel (39, 9)
// lies outside both targets and therefore shows the background. The second picture must not change
// it, or the canvas would be repainted over the first.
TEST_F(Draw, BgfirstIsTakenAnewEachRunAndOnlyAtItsFirstDrawing) {
  output(40, 10);
  k.settings.backgroundColour = 0x80000000u;
  k.loop.minMosaicWidth = 1;
  k.target = {0, 0, 10, 10};
  ASSERT_TRUE(draw(solid(10, 10, 10, 20, 30)).drawn);
  EXPECT_EQ(backgroundColour(k.settings, k), 0x800A141Eu);
  EXPECT_EQ(pixel(39, 9), (std::vector<uint8_t>{10, 20, 30}));
  k.target = {10, 0, 10, 10};
  ASSERT_TRUE(draw(solid(10, 10, 200, 100, 50)).drawn);
  EXPECT_EQ(backgroundColour(k.settings, k), 0x800A141Eu);
  EXPECT_EQ(pixel(39, 9), (std::vector<uint8_t>{10, 20, 30}));

  // The next run: a new canvas and a new first picture.
  k.canvas.release();
  // Both the canvas and this flag carry over between drawings, so a new run has to reset both for
  // the colour to be taken again.
  k.firstPictureOfRun = true;
  k.target = {0, 0, 10, 10};
  ASSERT_TRUE(draw(solid(10, 10, 1, 2, 3)).drawn);
  EXPECT_EQ(backgroundColour(k.settings, k), 0x80010203u);
  EXPECT_EQ(pixel(39, 9), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Draw, PinkalphaPaintsTheCanvasMagentaBeforeThePicture) {
  output(30, 20);
  k.settings.backgroundColour = 0xFF00FF;
  ASSERT_TRUE(draw(solid(10, 20, 9, 9, 9)).drawn);  // scaled to 10 x 20: exact fit
  EXPECT_EQ(backgroundColour(k.settings, k), 0xFF00FFu);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x)
      ASSERT_EQ(pixel(x, y),
                x < 10 ? (std::vector<uint8_t>{9, 9, 9}) : (std::vector<uint8_t>{255, 0, 255}));
}

// A background of 0 means no painting at all, so what an earlier step put on the canvas survives
// outside the picture. The unchanged pointer shows that the buffer was reused.
TEST_F(Draw, ZeroBackgroundLeavesAnExistingCanvasAlone) {
  output(20, 10);
  fillCanvas(77);
  const uint8_t* before = k.canvas.pixels.data();
  ASSERT_TRUE(draw(solid(10, 10, 1, 1, 1)).drawn);
  EXPECT_EQ(k.canvas.pixels.data(), before);  // not created anew
  EXPECT_EQ(pixel(15, 5), (std::vector<uint8_t>{77, 77, 77}));
}

// The picture moves right by (48 - 40) / 2 = 4 but stays at the top. The whole 48 x 48 block is
// marked, while the remaining target still moves by the picture's own 40 x 40.
TEST_F(Draw, SpacingModeCentresTheFirstPictureInA48Block) {
  output(1000, 600);
  k.loop.vexaSpacing = true;
  k.settings.maxScale = -1;
  k.loop.minMosaicWidth = k.loop.minMosaicHeight = 40;
  const DecodedPicture pic = pattern(40, 40);
  const DrawResult r = draw(pic);
  EXPECT_TRUE(
      platform.out.ends_with("Output size: 40 x 40\n"
                             "Padding to 48x48 and centering..\n"
                             "Draw at: 4,0\n"))
      << platform.out;
  EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{4, 0, 40, 40}));
  EXPECT_TRUE(holds(pic.pixels.data(), 4, 0, 40, 40));
  expectMarked({0, 0, 48, 48});
  EXPECT_EQ(k.target, (Rect{40, 40, 960, 560}));

  // Only the run's first picture gets the block.
  platform.out.clear();
  k.target = {48, 0, 952, 600};
  draw(pattern(40, 40));
  EXPECT_EQ(platform.out.find("Padding"), std::string::npos);
}

// Centring 60 columns in 48 would give x = -6, outside the canvas, so the position is held at 0
// and a warning is printed.
TEST_F(Draw, SpacingModeWarnsAndKeepsAWidePictureInsideTheCanvas) {
  output(200, 100);
  k.loop.vexaSpacing = true;
  k.settings.maxScale = -1;
  k.loop.minMosaicWidth = 60;
  k.loop.minMosaicHeight = 40;
  k.target = {0, 0, 200, 100};
  const DecodedPicture pic = pattern(60, 40);
  const DrawResult r = draw(pic);
  EXPECT_TRUE(
      platform.out.ends_with("Warning: Vexa Spacing is not less than 48x48 like we expect - 60,40\n"
                             "Padding to 48x48 and centering..\n"
                             "Draw at: 0,0\n"))
      << platform.out;
  EXPECT_EQ(r.x, 0);
  EXPECT_TRUE(holds(pic.pixels.data(), 0, 0, 60, 40));
}

// The block starts at the target's corner, not at the canvas origin: x is 10 + (48 - 20) / 2 = 24,
// and the mark covers 48 x 48 from (10, 5).
TEST_F(Draw, SpacingModeWarnsAboutAStartAwayFromTheCorner) {
  output(200, 100);
  k.loop.vexaSpacing = true;
  k.settings.maxScale = -1;
  k.loop.minMosaicWidth = k.loop.minMosaicHeight = 20;
  k.target = {10, 5, 100, 50};
  const DrawResult r = draw(pattern(20, 20));
  EXPECT_NE(
      platform.out.find("Warning: Vexa Spacing is not happening at 0,0 like we expect - 10,5\n"),
      std::string::npos);
  EXPECT_EQ(r.x, 24);
  expectMarked({10, 5, 48, 48});
}

// The monitor offsets apply to the window alone. The canvas copy stays at (150, 50), while the
// paint goes to (2070, -250); a negative coordinate is passed on unchanged.
TEST_F(Draw, WindowIsPaintedAtTheCanvasPositionPlusTheMonitorOffset) {
  output(1000, 600);
  k.settings.targetWindow = 0x1234;
  k.monitorOffsetX = 1920;
  k.monitorOffsetY = -300;
  k.loop.minMosaicWidth = 160;
  k.target = {100, 50, 500, 400};
  const DecodedPicture pic = pattern(400, 400);
  draw(pic);
  ASSERT_EQ(platform.paints.size(), 1u);
  const FakePlatform::Paint& paint = platform.paints[0];
  EXPECT_EQ(paint.window, 0x1234);
  EXPECT_EQ((Rect{paint.x, paint.y, paint.w, paint.h}), (Rect{150 + 1920, 50 - 300, 400, 400}));
  EXPECT_EQ(paint.rgb, pic.pixels);
  EXPECT_TRUE(holds(pic.pixels.data(), 150, 50, 400, 400));
}

TEST_F(Draw, AWindowThatCannotBeDrawnOnIsPassedOverSilently) {
  output(100, 100);
  k.settings.targetWindow = -7;  // the fake refuses it
  const DrawResult r = draw(pattern(100, 100));
  EXPECT_TRUE(r.drawn);
  EXPECT_TRUE(platform.paints.empty());
  EXPECT_TRUE(platform.out.ends_with("Draw at: 0,0\n"));
}

TEST_F(Draw, NoWindowNoPaint) {
  output(100, 100);
  draw(pattern(100, 100));
  EXPECT_TRUE(platform.paints.empty());
}

// Each missing chunk that was asked for adds one to the failure count and prints its own line,
// vpAg before oFFs. The count starts at 3 to show that it is added to, not set. The third case
// misses vpAg without needing it, which is no failure.
TEST_F(Draw, MissingMandatoryChunksAreReportedButTheDrawingStays) {
  struct Case {
    bool needVpag, needOffs, gotVpag, gotOffs;
    const char* tail;
    int32_t failed;
  };
  const Case cases[] = {
      {true, true, false, false,
       "Draw at: 0,0\nError: Did not get mandatory vpAg chunk\n"
       "Error: Did not get mandatory oFFs chunk\n",
       2},
      {true, true, true, false, "Draw at: 0,0\nError: Did not get mandatory oFFs chunk\n", 1},
      {false, true, false, true, "Draw at: 0,0\n", 0},
      {true, false, false, false, "Draw at: 0,0\nError: Did not get mandatory vpAg chunk\n", 1},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    PlacementRecord kk(p);
    kk.settings.outputWidth = kk.settings.outputHeight = 50;
    kk.settings.needVpag = c.needVpag;
    kk.settings.needOffs = c.needOffs;
    kk.pngOffsets.gotVpag = c.gotVpag;
    kk.pngOffsets.gotOffs = c.gotOffs;
    kk.stats.failed = 3;
    kk.target = {0, 0, 50, 50};
    EXPECT_TRUE(drawPicture(drawContext(kk), u"a.png", pattern(50, 50)).drawn);
    EXPECT_TRUE(p.out.ends_with(c.tail)) << p.out;
    EXPECT_EQ(kk.stats.failed, 3 + c.failed);
  }
}

// The target is full, so the picture is centred at column 150. The expected line therefore shows
// that the drawn position is recorded and not the target's corner, 100.
TEST_F(Draw, MapLineRecordsTheDrawnRectangleAndTheOffsets) {
  output(1000, 600);
  k.loop.minMosaicWidth = 160;
  k.settings.mapPath = u"index.txt";
  k.pngOffsets = {3, -4, 640, 480, true, true};
  k.target = {100, 50, 500, 400};
  draw(pattern(400, 400));
  EXPECT_EQ(k.mapLines, mapLineBytes(u"pics/a.png", 150, 50, 400, 400, k.pngOffsets));
}

// A target width of 0 gives a factor of 0 and so a picture of 0 x 0; each axis is raised to 1
// before the copy is made.
TEST_F(Draw, ZeroSizedOutputIsRaisedToOnePixel) {
  output(100, 100);
  k.target = {0, 0, 0, 50};  // a random width of 0
  const DrawResult r = draw(solid(10, 10, 5, 6, 7));
  EXPECT_NE(platform.out.find("Output size: 1 x 1\nDraw at: 0,0\n"), std::string::npos);
  EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{0, 0, 1, 1}));
  EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{5, 6, 7}));
}

// The 16:9 screen gives a width factor of (16/9) / (4/3) = 1.333, so the picture is 133 columns
// wide on a canvas of 100. The result reports the unclipped width, and the pixels stop at the
// canvas edge.
TEST_F(Draw, PictureReachingPastTheCanvasIsClipped) {
  // force43 on a wide screen makes the picture wider than the target and the canvas.
  platform.screen = {1920, 1080};
  output(100, 100);
  k.settings.force43 = true;
  const DrawResult r = draw(solid(100, 100, 40, 50, 60));
  EXPECT_EQ(r.width, 133);
  EXPECT_EQ(pixel(99, 99), (std::vector<uint8_t>{40, 50, 60}));
}

TEST_F(Draw, ScaledCopyBeyondThePictureCapAndTheAreaEndsTheProcess) {
  // force43 on a 40:1 screen widens the other axis thirty times past the 20000 x 20000 area.
  platform.screen = {4000, 100};
  // The sizes are set by hand because output() would also create a fill buffer for 20000 x 20000.
  k.settings.outputWidth = k.settings.outputHeight = 20000;
  k.loop.minMosaicWidth = k.loop.minMosaicHeight = 0;
  k.settings.force43 = true;
  k.target = {0, 0, 20000, 20000};
  const DrawResult r = draw(pattern(10, 10));
  EXPECT_FALSE(r.drawn);
  EXPECT_TRUE(platform.out.ends_with("Output size: 600000 x 20000\n")) << platform.out;
  // The run driver reports it (EndRun.MemoryThatCannotBeHadIsReportedWithItsSize).
  EXPECT_EQ(k.end, RunStatus::outOfMemory("scaled picture", 36000000000));
  EXPECT_FALSE(k.canvas.exists());
}

TEST_F(Draw, CanvasThatCannotBeHadEndsTheProcess) {
  output(100, 100);
  // Changed after output(), so the target is still 100 x 100 and scaling succeeds; the failure
  // then comes from the canvas and not from the scaled picture.
  k.settings.outputWidth = 0;  // createCanvas refuses a size it cannot make
  const DrawResult r = draw(pattern(10, 10));
  EXPECT_FALSE(r.drawn);
  EXPECT_TRUE(k.ending());
  EXPECT_EQ(k.end.end, RunStatus::End::outOfMemory);
}

}  // namespace
}  // namespace kolamo
