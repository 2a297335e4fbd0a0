// monitorpath= through the real binary: a monitor with a folder of its own takes its pictures
// only from there, the others from path=.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "support/bmp_file.h"

namespace kolamo::testing {
namespace {

// Writes a w by h BMP with each pixel set to `colour`, so a pixel's colour in the output tells
// which folder its picture came from.
void makePicture(const TempDir& dir, const std::string& name, Rgb colour, int32_t w, int32_t h) {
  RgbPicture p{w, h, {}};
  for (int32_t i = 0; i < w * h; ++i)
    p.rgb.insert(p.rgb.end(), {uint8_t(colour.r), uint8_t(colour.g), uint8_t(colour.b)});
  dir.write(name, bmpFile(p));
}

// The result starts with the marker itself. A missing marker gives an empty string, so a later
// search for an expected line fails instead of matching text from elsewhere in the output.
std::string after(const std::string& out, const std::string& marker) {
  const size_t at = out.find(marker);
  return at == std::string::npos ? std::string() : out.substr(at);
}

TEST(MonitorFolders, AMonitorWithAFolderOfItsOwnTakesOnlyItsPictures) {
  TempDir dir;
  for (int i = 0; i < 4; ++i)
    makePicture(dir, "pics/r" + std::to_string(i) + ".bmp", kRed, 30 + i, 20);
  makePicture(dir, "own/b0.bmp", kBlue, 25, 25);
  makePicture(dir, "own/b1.bmp", kBlue, 20, 30);
  const ProcessResult r = runOnPictures(
      dir, {"monitors", "monitorlayout=120x80+0+0,120x80+120+0", "monitorpath=1:own", "mosaic",
            "sequential", "firstfile", "minmosaicx=10", "minmosaicy=10", "outfile=out.bmp"});
  // The first monitor's mosaic fills up (99), the second runs out of pictures.
  ASSERT_EQ(r.exitCode, 99) << r.out;
  EXPECT_NE(r.out.find("Scanning own for monitor 1...\n2 files found for monitor 1. (0 skipped)\n"),
            std::string::npos)
      << r.out;
  // Without the marker, find gives npos and `first` becomes the whole output, while `second` is
  // empty and fails its "Chose #0: own" check.
  const std::string first = r.out.substr(0, r.out.find("Processing monitor 1"));
  const std::string second = after(r.out, "Processing monitor 1");
  EXPECT_NE(first.find("Chose #0: pics"), std::string::npos) << r.out;
  // The colon ties the match to a "Chose #n: folder" line; the "Scanning own for monitor 1..."
  // line does not contain ": own".
  EXPECT_EQ(first.find(": own"), std::string::npos) << r.out;
  // Number 0 again: the second monitor counts through its own folder's list and does not carry on
  // from the first monitor's.
  EXPECT_NE(second.find("Chose #0: own"), std::string::npos) << r.out;
  EXPECT_EQ(second.find(": pics"), std::string::npos) << r.out;
  const std::optional<BmpPicture> bmp = readBmpPicture(dir.read("out.bmp"));
  ASSERT_TRUE(bmp);
  // Two monitors of 120 side by side.
  ASSERT_EQ(bmp->width, 240);
  for (int32_t y = 0; y < bmp->height; ++y) {
    for (int32_t x = 0; x < bmp->width; ++x) {
      const Rgb c = bmp->at(x, y);
      // Black is allowed on both sides, for space no picture covers. The border is exact: x = 119
      // may be red but not blue, x = 120 blue but not red.
      ASSERT_TRUE(c == kBlack || c == (x < 120 ? kRed : kBlue)) << x << "," << y << " " << c;
    }
  }
}

TEST(MonitorFolders, WordsThatCannotBeUsedAreSaidSo) {
  TempDir dir;
  makePicture(dir, "pics/r.bmp", kRed, 30, 20);
  std::filesystem::create_directories(dir.file("empty"));
  // In order: a number above 8, no number at all, a number with no folder after it, and a folder
  // with no number.
  for (const char* word :
       {"monitorpath=9:own", "monitorpath=x:own", "monitorpath=1:", "monitorpath=own"}) {
    const ProcessResult r =
        runOnPictures(dir, {"monitors", word, "mosaic", "outwidth=10", "outheight=10"});
    EXPECT_EQ(r.exitCode, 2) << word;
    EXPECT_NE(r.out.find("## Error - monitorpath= takes a monitor number from 0 to 8"),
              std::string::npos)
        << r.out;
  }
  // Without `monitors` the word costs only a warning, and the run still succeeds.
  const ProcessResult plain =
      runOnPictures(dir, {"monitorpath=0:empty", "outwidth=10", "outheight=10"});
  EXPECT_EQ(plain.exitCode, 0) << plain.out;
  EXPECT_NE(
      plain.out.find("Warning: monitorpath= applies only with monitors; it is passed over.\n"),
      std::string::npos)
      << plain.out;
  // Here the word is valid and the folder exists but holds nothing, so monitor 0 falls back to
  // path= and the run succeeds.
  const ProcessResult empty = runOnPictures(
      dir, {"monitors", "monitorlayout=50x50+0+0", "monitorpath=0:empty", "outfile=out.bmp"});
  EXPECT_EQ(empty.exitCode, 0) << empty.out;
  EXPECT_NE(empty.out.find("Warning: no pictures for monitor 0; it takes them from path=.\n"),
            std::string::npos)
      << empty.out;
  EXPECT_NE(empty.out.find(": pics"), std::string::npos) << empty.out;
}

}  // namespace
}  // namespace kolamo::testing
