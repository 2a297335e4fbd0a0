// Quadrant strings through the real binary: the quadrants announced, what each one holds, and
// the errors met part way along a string.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/output_checks.h"

namespace kolamo::testing {
namespace {

// One quadrant string with the output size it is run at and everything the run must then show.
// QuadrantStrings runs its single test body once per case: it starts the binary, compares exit
// code and announcements, then either checks the error ending or reads the BMP back and checks its
// pixels. A case with an error leaves quadrants empty, because the body returns before it uses
// them.
struct QuadrantCase {
  std::string option;
  int32_t width, height;
  std::vector<Rect> quadrants;  // in the order they are filled
  std::vector<std::string> announced;
  std::string error;  // the last line printed when the string is refused part way
  int exitCode;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QuadrantCase. Failure messages then show the option string instead of a dump of the struct's
// bytes.
void PrintTo(const QuadrantCase& c, std::ostream* os) { *os << c.option; }

class QuadrantStrings : public ::testing::TestWithParam<QuadrantCase> {};

// With `firstfile sequential` the quadrants receive red, green and blue in their order.
TEST_P(QuadrantStrings, AnnounceFillAndStopAsTheWalkMeetsThem) {
  const QuadrantCase& c = GetParam();
  TempDir dir;
  copyPictures(dir, "solid");
  const ProcessResult r = runOnPictures(
      dir, {c.option, "outwidth=" + std::to_string(c.width),
            "outheight=" + std::to_string(c.height), "firstfile", "sequential", "outfile=out.bmp"});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  // Compares whole lines, newline included, and their order, so a missing, extra or swapped
  // announcement fails.
  EXPECT_EQ(linesStartingWith(r.out, "Clearing fill buffer"), c.announced) << r.out;
  // Every quadrant announced, also before an error, was filled.
  EXPECT_EQ(linesStartingWith(r.out, "Chose #").size(), c.announced.size());
  if (!c.error.empty()) {
    // Without this guard a shorter output would make the subtraction below wrap around, and substr
    // would throw instead of reporting a failure.
    ASSERT_GE(r.out.size(), c.error.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.error.size()), c.error) << r.out;
    // A string refused part way leaves no output file, even though quadrants before the error were
    // filled.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
    return;
  }
  const std::optional<BmpPicture> bmp = readBmpPicture(dir.read("out.bmp"));
  ASSERT_TRUE(bmp);
  // The loops below index the picture by the case's size, so a different size has to stop the test
  // here.
  ASSERT_EQ(bmp->width, c.width);
  ASSERT_EQ(bmp->height, c.height);
  // Indexed by quadrant number, so a case that reaches this point may list at most three
  // quadrants.
  const Rgb colours[] = {kRed, kGreen, kBlue};
  for (size_t i = 0; i < c.quadrants.size(); ++i) {
    // The top-left pixel of each quadrant must already carry its colour, which also proves the
    // filling order.
    EXPECT_EQ(bmp->at(c.quadrants[i].x, c.quadrants[i].y), colours[i]) << "quadrant " << i;
  }
  // No picture spills out of its quadrant; pixels of no quadrant stay black.
  for (int32_t py = 0; py < c.height; ++py) {
    for (int32_t px = 0; px < c.width; ++px) {
      // Black passes everywhere, since a picture need not cover its whole quadrant. In the
      // 1000-wide case x = 999 lies in no quadrant, so there only black passes.
      Rgb allowed = kBlack;
      for (size_t i = 0; i < c.quadrants.size(); ++i) {
        if (c.quadrants[i].contains(px, py)) allowed = colours[i];
      }
      const Rgb p = bmp->at(px, py);
      // An assertion that stops at the first wrong pixel; a 1920x1080 case could otherwise report
      // about two million failures.
      ASSERT_TRUE(p == kBlack || p == allowed) << px << "," << py << " is " << p;
    }
  }
}

// Digits are shares of their level. In 2[12]1 across 1920 the outer shares add up to 3, so the
// first column is 1920 * 2 / 3 = 1280 wide and the last 640; the bracket splits the first column's
// 1080 rows into 360 and 720. The vquadrants cases swap the two directions. In the refused strings
// the quadrants met before the bad bracket are still announced, and the exit code is 5 for an
// error at the outer level and 6 for one inside a bracket.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, QuadrantStrings,
    ::testing::Values(QuadrantCase{"hquadrants=2[12]1",
                                   1920,
                                   1080,
                                   {{0, 0, 1280, 360}, {0, 360, 1280, 720}, {1280, 0, 640, 1080}},
                                   {"Clearing fill buffer at sub (0,0) for 1280x360\n",
                                    "Clearing fill buffer at sub (0,360) for 1280x720\n",
                                    "Clearing fill buffer at (1280,0) for 640x1080\n"},
                                   "",
                                   0},
                      QuadrantCase{"vquadrants=2[12]1",
                                   1920,
                                   1080,
                                   {{0, 0, 640, 720}, {640, 0, 1280, 720}, {0, 720, 1920, 360}},
                                   {"Clearing fill buffer at sub (0,0) for 640x720\n",
                                    "Clearing fill buffer at sub (640,0) for 1280x720\n",
                                    "Clearing fill buffer at (0,720) for 1920x360\n"},
                                   "",
                                   0},
                      // Column 999 is left over by the truncated shares.
                      QuadrantCase{"hquadrants=111",
                                   1000,
                                   300,
                                   {{0, 0, 333, 300}, {333, 0, 333, 300}, {666, 0, 333, 300}},
                                   {"Clearing fill buffer at (0,0) for 333x300\n",
                                    "Clearing fill buffer at (333,0) for 333x300\n",
                                    "Clearing fill buffer at (666,0) for 333x300\n"},
                                   "",
                                   0},
                      QuadrantCase{"hquadrants=2[12]1]",
                                   1920,
                                   1080,
                                   {},
                                   {"Clearing fill buffer at sub (0,0) for 1280x360\n",
                                    "Clearing fill buffer at sub (0,360) for 1280x720\n",
                                    "Clearing fill buffer at (1280,0) for 640x1080\n"},
                                   "Error parsing quadrant string digits!\n",
                                   5},
                      QuadrantCase{"vquadrants=2[12]1[1[",
                                   1920,
                                   1080,
                                   {},
                                   {"Clearing fill buffer at sub (0,0) for 640x720\n",
                                    "Clearing fill buffer at sub (640,0) for 1280x720\n",
                                    "Clearing fill buffer at sub (0,720) for 1920x360\n"},
                                   "Error parsing quadrant substring digits!\n",
                                   6}),
    [](const ::testing::TestParamInfo<QuadrantCase>& param) {
      // Test names may hold only letters, digits and underscores, which rules out the option
      // strings with their brackets. The index follows the list above, so inserting a case
      // renumbers those after it.
      return "Case" + std::to_string(param.index);
    });

}  // namespace
}  // namespace kolamo::testing
