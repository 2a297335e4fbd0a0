// The wallpaper step on sway, headless: two outputs, each shown its own part of a monitors run,
// read back from the screen with grim.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/headless_sway.h"
#include "e2e/output_checks.h"
#include "support/desktop_session.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;

// The two outputs lie side by side, so their bounding box is 320 + 200 = 520 wide and max(240,
// 160) = 240 high. The 80 rows below HEADLESS-2 belong to no output. The rectangles and sizes
// written out in the first test come from these lines and have to change with them.
const char kTwoOutputs[] =
    "output HEADLESS-1 mode 320x240 position 0 0\n"
    "output HEADLESS-2 mode 200x160 position 320 0\n";

// Both runs share one sway session and one folder, and their order matters: the single picture
// replaces what the monitors run put on screen, and the last check looks for files of the first
// run that outlived the second.
TEST(SwayDesktop, EachOutputShowsItsPartOfTheMonitorsComposite) {
  HeadlessSway sway(kTwoOutputs, 2, "HEADLESS-2", 200);
  if (!sway.skipReason().empty()) {
    std::printf("skipped: %s\n", sway.skipReason().c_str());
    GTEST_SKIP() << sway.skipReason();
  }
  // These objects live to the end of the test, so the settings cover both runs of the program.
  EnvironmentVariable socket("SWAYSOCK", sway.socket().c_str());
  EnvironmentVariable display("DISPLAY", nullptr);
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", nullptr);
  EnvironmentVariable wayland("WAYLAND_DISPLAY", nullptr);
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // swaybg reads the pictures as the unprivileged user
  copyPictures(dir, "pattern");
  const ProcessResult r = runProcessErrorApart(
      {KOLAMO_BINARY, "path=pics", "monitors", "firstfile", "background"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Detected 2 monitors, with overall size of 520 x 240\n"), std::string::npos)
      << r.out;
  // An exact match, unlike the search in the output above: any other line on standard error fails
  // the test.
  EXPECT_EQ(r.err,
            "Wallpaper set on sway: " + dir.file("Backdrop.bmp") + " (one picture per output)\n");
  // Read before the second run, which writes its own picture to the same path.
  const std::optional<BmpPicture> composite = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(composite);
  struct Output {
    const char* name;
    Rect rect;
  };
  const Output outputs[] = {{"HEADLESS-1", {0, 0, 320, 240}}, {"HEADLESS-2", {320, 0, 200, 160}}};
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.name);
    BmpPicture expected;
    expected.width = o.rect.w;
    expected.height = o.rect.h;
    // Pixels are appended row by row, so the vectors can be compared whole. For HEADLESS-2, its
    // pixel (0, 0) is (320, 0) in the composite and its last, (199, 159), is (519, 159).
    for (int32_t y = 0; y < o.rect.h; ++y) {
      for (int32_t x = 0; x < o.rect.w; ++x) {
        expected.pixels.push_back(composite->at(o.rect.x + x, o.rect.y + y));
      }
    }
    // swaybg draws a moment after the command: the screen is read until it shows the part.
    std::optional<BmpPicture> shown;
    // The capture is kept outside the lambda so that the last one is still there when the wait
    // gives up: an empty one means the capture failed, a filled one that the wrong picture was
    // shown. The sizes are compared too, as 200x160 and 160x200 have equally many pixels.
    const bool same = eventually([&] {
      shown = sway.capture(o.name);
      return shown && shown->width == expected.width && shown->height == expected.height &&
             shown->pixels == expected.pixels;
    });
    ASSERT_TRUE(shown) << "grim could not capture the output";
    EXPECT_TRUE(same) << "the output does not show its part of the composite";
  }

  // A single picture at the first output's size, to the same path: every output shows it
  // unscaled, centred, under a name sway has not shown before.
  const ProcessResult single = runProcessErrorApart(
      {KOLAMO_BINARY, "path=pics", "firstfile", "outwidth=320", "outheight=240", "background"},
      dir.path());
  ASSERT_EQ(single.exitCode, 0) << single.out << single.err;
  EXPECT_EQ(single.err, "Wallpaper set on sway: " + dir.file("Backdrop.bmp") + "\n");
  const std::optional<BmpPicture> picture = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(picture);
  // HEADLESS-2 is smaller than the 320x240 picture and shows its middle: (320 - 200) / 2 = 60
  // columns and (240 - 160) / 2 = 40 rows are cut off on each side.
  BmpPicture centre;
  centre.width = 200;
  centre.height = 160;
  for (int32_t y = 0; y < 160; ++y) {
    for (int32_t x = 0; x < 200; ++x) centre.pixels.push_back(picture->at(60 + x, 40 + y));
  }
  // The expected pictures are held by reference, so they must outlive this array.
  const struct {
    const char* name;
    const BmpPicture& expected;
  } singles[] = {{"HEADLESS-1", *picture}, {"HEADLESS-2", centre}};
  for (const auto& o : singles) {
    SCOPED_TRACE(o.name);
    std::optional<BmpPicture> shown;
    EXPECT_TRUE(eventually([&] {
      shown = sway.capture(o.name);
      return shown && shown->pixels == o.expected.pixels;
    })) << "the output does not show the picture unscaled";
  }
  // Counts the names that begin with a dot. One may remain after the second run; parts kept from
  // the first would raise the count.
  size_t hidden = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    hidden += e.path().filename().string()[0] == '.';
  }
  EXPECT_EQ(hidden, 1u) << "the parts of the monitors run are left behind";
}

// An output at scale 2 gets its part at its own pixel size (400 x 320, not its layout size
// 200 x 160), shown pixel for pixel, and the monitors run lays the composite out in pixels.
TEST(SwayDesktop, AnOutputAtScale2ShowsItsPartAtItsPixelSize) {
  // The mode is in pixels and the position in layout units: 400x320 at scale 2 covers 200x160 of
  // the layout, the same area as in the first test.
  HeadlessSway sway(
      "output HEADLESS-1 mode 320x240 position 0 0 scale 1\n"
      "output HEADLESS-2 mode 400x320 position 320 0 scale 2\n",
      2, "HEADLESS-2", 200);
  if (!sway.skipReason().empty()) {
    std::printf("skipped: %s\n", sway.skipReason().c_str());
    GTEST_SKIP() << sway.skipReason();
  }
  EnvironmentVariable socket("SWAYSOCK", sway.socket().c_str());
  EnvironmentVariable display("DISPLAY", nullptr);
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", nullptr);
  EnvironmentVariable wayland("WAYLAND_DISPLAY", nullptr);
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  copyPictures(dir, "pattern");
  const ProcessResult r = runProcessErrorApart(
      {KOLAMO_BINARY, "path=pics", "monitors", "firstfile", "background"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // In pixels the box is 320 + 400 = 720 by max(240, 320) = 320; in layout units it would be 520 x
  // 240.
  EXPECT_NE(r.out.find("Detected 2 monitors, with overall size of 720 x 320\n"), std::string::npos)
      << r.out;
  // Monitors are numbered from 0 here, so 1 is HEADLESS-2.
  EXPECT_NE(r.out.find("Processing monitor 1 400x320 at 320,0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "Wallpaper set on sway: " + dir.file("Backdrop.bmp") + " (one picture per output)\n");
  const std::optional<BmpPicture> composite = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(composite);
  const struct {
    const char* name;
    Rect rect;
  } outputs[] = {{"HEADLESS-1", {0, 0, 320, 240}}, {"HEADLESS-2", {320, 0, 400, 320}}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.name);
    const BmpPicture expected = partOf(*composite, o.rect);
    std::optional<BmpPicture> shown;
    // The size check is what tells the scales apart: a capture of 200x160 would not pass for
    // HEADLESS-2.
    EXPECT_TRUE(eventually([&] {
      shown = sway.capture(o.name);
      return shown && shown->width == expected.width && shown->height == expected.height &&
             shown->pixels == expected.pixels;
    })) << "the output does not show its part at its pixel size";
  }
}

}  // namespace
}  // namespace kolamo::testing
