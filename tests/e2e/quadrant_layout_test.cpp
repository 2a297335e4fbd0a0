// Quadrant strings through the real binary: the output picture and the exit codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/run_process.h"

namespace kolamo::testing {
namespace {

// Runs the program on a folder of fixture pictures and judges it from outside, by its log, its
// exit code and the BMP it writes. One test decodes the output and looks for red and blue in
// ranges of columns; the other feeds malformed quadrant strings and expects an error as the last
// output and no picture. Each run gets its own temporary folder, so no output file carries over.
const std::string kPictures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/layout";

// The pixels of the output BMP; empty when it is not one.
using Bmp = RgbPicture;
Bmp readBmp(const std::string& bytes) { return readBmpFile(bytes).value_or(Bmp{}); }

// True when some pixel in columns x0..x1-1 is mostly red (or mostly blue).
bool columnsHold(const Bmp& bmp, int32_t x0, int32_t x1, bool red) {
  // An empty picture has height 0 and gives false, so a negative check means something only after
  // the size has been asserted. The caller keeps x1 within the width.
  for (int32_t y = 0; y < bmp.height; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const uint8_t* p = bmp.at(x, y);
      if (red ? (p[0] > 150 && p[2] < 80) : (p[2] > 150 && p[0] < 80)) return true;
    }
  }
  return false;
}

TEST(QuadrantsEndToEnd, EachColumnHoldsItsOwnPictureAndTheRestStaysBlack) {
  TempDir dir;
  const ProcessResult r =
      runKolamo({"path=" + kPictures, "outwidth=101", "outheight=30",
                 "outfile=" + dir.file("out.bmp"), "hquadrants=11 9", "firstfile"},
                dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Clearing fill buffer at (0,0) for 50x30\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Clearing fill buffer at (50,0) for 50x30\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Clearing fill buffer at (100"), std::string::npos);
  const Bmp bmp = readBmp(dir.read("out.bmp"));
  // Stops here if decoding failed, before pixels at fixed columns are read.
  ASSERT_EQ(bmp.width, 101);
  ASSERT_EQ(bmp.height, 30);
  // firstfile takes blue.png first; the second column gets the only picture left.
  EXPECT_TRUE(columnsHold(bmp, 0, 50, false));
  EXPECT_FALSE(columnsHold(bmp, 0, 50, true));
  EXPECT_TRUE(columnsHold(bmp, 50, 100, true));
  EXPECT_FALSE(columnsHold(bmp, 50, 100, false));
  // Two equal columns of 101 pixels get 101 / 2 = 50 each, covering 0 to 99, so column 100 belongs
  // to neither.
  for (int32_t y = 0; y < 30; ++y) {
    const uint8_t* p = bmp.at(100, y);
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << "the column left over by the shares, row " << y;
  }
}

TEST(QuadrantsEndToEnd, BadStringsEndWithTheirCodeAndNoOutputFile) {
  struct Case {
    std::string option;
    std::string lastLine;
    int exitCode;
    // Whether the log shows a region being cleared before the error ended the run.
    bool filledFirst;
  };
  const std::vector<Case> cases{
      {"hquadrants=1]2", "Error parsing quadrant string digits!\n", 5, true},
      {"hquadrants=1[1[11]]", "Error parsing quadrant substring digits!\n", 6, true},
      {"vquadrants=1a", "Error parsing quadrant string!\n", 5, false},
      {"vquadrants=2[0]", "Bad value in quadrant string!\n", 5, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ProcessResult r = runKolamo({"path=" + kPictures, "outwidth=64", "outheight=48",
                                       "outfile=" + dir.file("out.bmp"), c.option},
                                      dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.option << "\n" << r.out;
    // Must be fatal: with shorter output the unsigned subtraction below would wrap and substr
    // would throw.
    ASSERT_GE(r.out.size(), c.lastLine.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.lastLine.size()), c.lastLine) << r.out;
    EXPECT_EQ(r.out.find("Clearing fill buffer") != std::string::npos, c.filledFirst) << r.out;
    EXPECT_EQ(r.out.find("total pictures read"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp"))) << c.option;
  }
}

}  // namespace
}  // namespace kolamo::testing
