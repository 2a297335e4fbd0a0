// Monitors from RandR through the real binary: the composite laid out like the desktop, and the
// picture list walked on from one monitor to the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "support/x_desktop.h"

namespace kolamo::testing {
namespace {

// A primary monitor of 1280x1024 with a second one of 520x768 to its left, tops aligned.
class Monitors : public XDesktop {
 protected:
  void SetUp() override {
    XDesktop::SetUp();
    if (IsSkipped()) return;
    startDesktop("1800x1024x24");
    if (HasFatalFailure()) return;
    defineMonitors({"*main 1280/340x1024/270+520+0 screen", "left 520/140x768/200+0+0 none"});
  }

  const std::vector<std::string> layoutLines{
      "\nDetected 2 monitors, with overall size of 1800 x 1024\n\n",
      "* Detected Win8 or above, adjusting image offset to left edge -520,0\n",
      "\n---\nProcessing monitor 0 1280x1024 at 0,0\n---\n",
      "\n---\nProcessing monitor 1 520x768 at -520,0\n---\n",
  };
};

// What the desktop shows, column by column: the left monitor's picture, black below it, then the
// primary monitor's picture.
Rgb expectedAt(int32_t px, int32_t py, Rgb left, Rgb primary, Rgb uncovered) {
  if (px >= 520) return primary;
  return py < 768 ? left : uncovered;
}

void expectLayout(const BmpPicture& p, Rgb left, Rgb primary, Rgb uncovered) {
  for (int32_t py = 0; py < p.height; ++py) {
    for (int32_t px = 0; px < p.width; ++px) {
      ASSERT_EQ(p.at(px, py), expectedAt(px, py, left, primary, uncovered)) << px << "," << py;
    }
  }
}

TEST_F(Monitors, EachMonitorGetsItsPictureAtItsPlaceOnTheDesktop) {
  constexpr Rgb kWindowBackground{0x12, 0x34, 0x56};
  const Window window = mapWindow(0, 0, 1800, 1024, 0x123456);
  TempDir dir;
  copyPictures(dir, "solid");
  const ProcessResult r =
      runOnPictures(dir, {"monitors", "firstfile", "sequential", "hwnd=" + std::to_string(window)});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> expected = layoutLines;
  expected.insert(expected.begin() + 3, "Chose #0: pics/1-red.png\n");
  expected.push_back("Chose #1: pics/2-green.png\n");
  expectInOrder(r.out, expected);
  EXPECT_EQ(r.out.find("Warning! No images"), std::string::npos);

  const std::optional<BmpPicture> bmp = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, 1800);
  ASSERT_EQ(bmp->height, 1024);
  expectLayout(*bmp, kGreen, kRed, kBlack);
  // The window shows the desktop's layout too: each monitor's picture moved by its offset.
  expectLayout(colours(readDrawable(window, 1800, 1024)), kGreen, kRed, kWindowBackground);
}

TEST_F(Monitors, MonitorsGivenByHandComposeAsRandRsOfTheSameRectangles) {
  TempDir dir;
  copyPictures(dir, "solid");
  const std::vector<std::string> words{"monitors", "firstfile", "sequential", "centre"};
  std::vector<std::string> fromRandR = words, byHand = words;
  fromRandR.push_back("outfile=randr.bmp");
  byHand.insert(byHand.end(), {"outfile=given.bmp", "monitorlayout=1280x1024+520+0,520x768+0+0"});
  const ProcessResult r = runOnPictures(dir, fromRandR);
  const ProcessResult g = runOnPictures(dir, byHand);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_EQ(g.exitCode, 0) << g.out;
  expectInOrder(g.out, layoutLines);
  const std::string picture = dir.read("randr.bmp");
  EXPECT_GT(picture.size(), 1800u * 1024 * 3);
  EXPECT_TRUE(picture == dir.read("given.bmp"));
}

TEST_F(Monitors, TheAtlasGivesEachFrameItsPlaceInTheComposite) {
  TempDir dir;
  copyPictures(dir, "solid");
  const ProcessResult r =
      runOnPictures(dir, {"monitors", "firstfile", "sequential", "noscale", "atlas=sheet.json"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string atlas = dir.read("sheet.json");
  // The primary monitor's canvas stands 520 pixels right of the left monitor's in the composite.
  EXPECT_NE(atlas.find("\"1-red.png\": {\"frame\": {\"x\": 520, \"y\": 0,"), std::string::npos)
      << atlas;
  EXPECT_NE(atlas.find("\"2-green.png\": {\"frame\": {\"x\": 0, \"y\": 0,"), std::string::npos)
      << atlas;
}

TEST_F(Monitors, ASequentialMosaicCarriesOnWithThePictureTheLastMonitorPutBack) {
  TempDir dir;
  copyPictures(dir, "solid");
  const ProcessResult r = runOnPictures(dir, {"monitors", "mosaic", "firstfile", "sequential"});
  EXPECT_EQ(r.exitCode, 99) << r.out;  // each monitor's mosaic ends with its space filled
  // Each picture fills its monitor; the next one chosen finds no space and is put back.
  EXPECT_EQ(
      linesStartingWith(r.out, "Chose #"),
      (std::vector<std::string>{"Chose #0: pics/1-red.png\n", "Chose #1: pics/2-green.png\n",
                                "Chose #1: pics/2-green.png\n", "Chose #2: pics/3-blue.png\n"}));
  expectInOrder(r.out,
                {layoutLines[2], "Chose #0", "Chose #1", "*** All available space filled\n",
                 layoutLines[3], "Chose #1", "Chose #2", "*** All available space filled\n"});
  EXPECT_NE(r.out.find("\n2 total pictures read, 0 dupes, 0 blank, 0 flipped, 0 files "
                       "failed/discarded\n"),
            std::string::npos);
  const std::optional<BmpPicture> bmp = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, 1800);
  expectLayout(*bmp, kGreen, kRed, kBlack);
}

TEST_F(Monitors, QuadrantsAreLaidOutInsideEachMonitor) {
  TempDir dir;
  copyPictures(dir, "solid");
  const ProcessResult r =
      runOnPictures(dir, {"monitors", "hquadrants=11", "firstfile", "sequential"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  expectInOrder(r.out, {layoutLines[2], "Clearing fill buffer at (0,0) for 640x1024\n", "Chose #0",
                        "Clearing fill buffer at (640,0) for 640x1024\n", "Chose #1",
                        layoutLines[3], "Clearing fill buffer at (0,0) for 260x768\n", "Chose #2",
                        "Clearing fill buffer at (260,0) for 260x768\n"});
  const std::optional<BmpPicture> bmp = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(bmp);
  // Quadrant pictures sit at the top-left of their quadrants in composite coordinates.
  EXPECT_EQ(bmp->at(520, 0), kRed);
  EXPECT_EQ(bmp->at(520 + 640, 0), kGreen);
  EXPECT_EQ(bmp->at(0, 0), kBlue);
  EXPECT_EQ(bmp->at(0, 1000), kBlack);
}

}  // namespace
}  // namespace kolamo::testing
