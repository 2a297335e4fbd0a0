// A picture alone in its region, centred (centre), cut to cover it (fill) or over a background
// colour in every region (bgcolour=), and monitors given by hand (monitorlayout=), through the
// real binary. Each output is checked against plain top-left runs of the same binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "support/bmp_file.h"

namespace kolamo::testing {
namespace {

// Every pixel differs from its neighbours, so a shift or a wrong cut shows.
RgbPicture pattern(int32_t w, int32_t h, int seed) {
  RgbPicture p{w, h, {}};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      p.rgb.push_back(uint8_t(7 * x + 3 * y + seed));
      p.rgb.push_back(uint8_t(5 * y + x * x + seed));
      p.rgb.push_back(uint8_t(11 * x * y + seed));
    }
  }
  return p;
}

RgbPicture cut(const RgbPicture& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  RgbPicture c{w, h, {}};
  for (int32_t row = y; row < y + h; ++row) {
    c.rgb.insert(c.rgb.end(), p.at(x, row), p.at(x, row) + size_t(w) * 3);
  }
  return c;
}

// The output of kolamo on `pictures` (written as pics/NAME.bmp) with `words`, as pixels.
RgbPicture compose(const std::vector<std::pair<std::string, RgbPicture>>& pictures,
                   std::vector<std::string> words, std::string* out = nullptr) {
  TempDir dir;
  for (const auto& [name, picture] : pictures) dir.write("pics/" + name + ".bmp", bmpFile(picture));
  words.insert(words.end(), {"firstfile", "sequential", "outfile=out.bmp"});
  const ProcessResult r = runOnPictures(dir, words);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  if (out != nullptr) *out = r.out;
  const std::optional<RgbPicture> bmp = readBmpFile(dir.read("out.bmp"));
  EXPECT_TRUE(bmp) << r.out;
  return bmp.value_or(RgbPicture{});
}

// Expects `inner` at (x, y) of `outer` and `colour` everywhere else in the rectangle `around`.
void expectPlaced(const RgbPicture& outer, const RgbPicture& inner, int32_t x, int32_t y,
                  const Rect& around, Rgb colour) {
  for (int32_t py = around.y; py < around.y + around.h; ++py) {
    for (int32_t px = around.x; px < around.x + around.w; ++px) {
      const uint8_t* got = outer.at(px, py);
      const bool inside = px >= x && px < x + inner.width && py >= y && py < y + inner.height;
      const uint8_t* want = inside ? inner.at(px - x, py - y) : nullptr;
      const Rgb expected = inside ? Rgb{want[0], want[1], want[2]} : colour;
      ASSERT_EQ((Rgb{got[0], got[1], got[2]}), expected) << px << "," << py;
    }
  }
}

const std::vector<std::string> kSize{"outwidth=192", "outheight=108"};

std::vector<std::string> with(std::vector<std::string> words, std::vector<std::string> more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

TEST(RegionCover, CentreMovesTheFittedPictureToTheMiddleOverTheBackgroundColour) {
  const std::vector<std::pair<std::string, RgbPicture>> pics{{"a", pattern(80, 60, 1)}};
  // The plain run fits the picture to 144x108 at the top-left corner.
  const RgbPicture fitted = cut(compose(pics, kSize), 0, 0, 144, 108);
  const Rect all{0, 0, 192, 108};
  for (const char* word : {"centre", "center"}) {
    std::string out;
    const RgbPicture centred = compose(pics, with(kSize, {word}), &out);
    expectPlaced(centred, fitted, 24, 0, all, kBlack);
    expectInOrder(out,
                  {"Will centre the picture\n", "Output size: 144 x 108\n", "Draw at: 24,0\n"});
  }
  expectPlaced(compose(pics, with(kSize, {"centre", "bgcolour=336699"})), fitted, 24, 0, all,
               {0x33, 0x66, 0x99});
  // Without centre the colour stands beside the picture at the top-left corner.
  expectPlaced(compose(pics, with(kSize, {"bgcolor=336699"})), fitted, 0, 0, all,
               {0x33, 0x66, 0x99});
}

TEST(RegionCover, FillIsTheCentredCutScaledToTheWholeOutput) {
  struct Case {
    RgbPicture picture;
    Rect cut;  // the part with the output's aspect
  };
  const std::vector<Case> cases{{pattern(80, 60, 2), {0, 7, 80, 45}},
                                {pattern(64, 100, 3), {0, 32, 64, 36}},
                                {pattern(400, 216, 4), {8, 0, 384, 216}}};
  for (const Case& c : cases) {
    std::string out;
    const RgbPicture filled = compose({{"a", c.picture}}, with(kSize, {"fill"}), &out);
    // The cut alone, scaled by the same factor across and down, is what the plain run gives.
    const RgbPicture part = cut(c.picture, c.cut.x, c.cut.y, c.cut.w, c.cut.h);
    const RgbPicture expected = compose({{"a", part}}, kSize);
    EXPECT_EQ(filled.rgb, expected.rgb) << c.cut;
    EXPECT_NE(out.find("Cut to fill: " + std::to_string(c.cut.w) + " x " + std::to_string(c.cut.h) +
                       " at " + std::to_string(c.cut.x) + "," + std::to_string(c.cut.y) + "\n"),
              std::string::npos)
        << out;
  }
}

TEST(RegionCover, MosaicsAndUnscaledSheetsKeepTheirPlaces) {
  const std::vector<std::pair<std::string, RgbPicture>> pics{{"a", pattern(80, 60, 5)},
                                                             {"b", pattern(50, 70, 6)}};
  const std::vector<std::string> mosaic = with(kSize, {"mosaic", "minmosaicx=20", "minmosaicy=20"});
  const RgbPicture plain = compose(pics, mosaic);
  for (const char* word : {"centre", "fill", "blurfill"}) {
    EXPECT_EQ(compose(pics, with(mosaic, {word})).rgb, plain.rgb) << word;
  }
  // Unscaled, a fill picture is centred as it stands.
  const RgbPicture unscaled = compose({pics[0]}, with(kSize, {"noscale", "fill"}));
  expectPlaced(unscaled, pics[0].second, 56, 24, {0, 0, 192, 108}, kBlack);
}

TEST(RegionCover, EveryMonitorGivenByHandIsCoveredTheSameWay) {
  const std::vector<std::pair<std::string, RgbPicture>> pics{{"a", pattern(80, 60, 7)},
                                                             {"b", pattern(60, 60, 8)}};
  const Rgb colour{0xFF, 0x88, 0x00};
  std::string out;
  // A primary of 192x108 and a second monitor of 100x80 to its right (to its left, it would wrap
  // to the right before Windows 8).
  const RgbPicture composite = compose(
      pics, {"monitors", "monitorlayout=192x108+0+0,100x80+192+0", "centre", "bgcolour=FF8800"},
      &out);
  ASSERT_EQ(composite.width, 292) << out;
  ASSERT_EQ(composite.height, 108);
  EXPECT_NE(out.find("Processing monitor 1 100x80 at 192,0"), std::string::npos) << out;
  const RgbPicture primary = cut(compose({pics[0]}, kSize), 0, 0, 144, 108);
  const RgbPicture second = cut(compose({pics[1]}, {"outwidth=100", "outheight=80"}), 0, 0, 80, 80);
  expectPlaced(composite, primary, 24, 0, {0, 0, 192, 108}, colour);
  expectPlaced(composite, second, 192 + 10, 0, {192, 0, 100, 80}, colour);
  // Below the second monitor no monitor shows anything.
  expectPlaced(composite, RgbPicture{}, 0, 0, {192, 80, 100, 28}, kBlack);
}

}  // namespace
}  // namespace kolamo::testing
