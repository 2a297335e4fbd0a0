/*
 * Checks the path from one composite picture to the files shown on each output: cutting a
 * monitor's part, centring a picture, writing and rereading a BMP, choosing a file name and making
 * paths absolute. The picture tests start from coordinates(), whose pixels carry their own
 * position, so the expected source of each output pixel can be computed. The file tests each work
 * in a TempDir of their own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/posix/wallpaper_files.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

using kolamo::testing::TempDir;

// Each pixel holds its own coordinates, so a misplaced one shows where it came from.
RgbPicture coordinates(int32_t w, int32_t h) {
  RgbPicture p;
  p.width = w;
  p.height = h;
  for (int32_t y = 0; y < h; ++y) {
    // Red is the column and green the row, so positions stay distinct only up to 256 pixels a
    // side. The constant blue 7 tells picture pixel (0, 0) from black fill.
    for (int32_t x = 0; x < w; ++x) p.rgb.insert(p.rgb.end(), {uint8_t(x), uint8_t(y), 7});
  }
  return p;
}

TEST(WallpaperFiles, MonitorPartsAreCutWhereTheLayoutPutThem) {
  const RgbPicture composite = coordinates(30, 20);
  struct Case {
    const char* what;
    MonitorRect monitor;
    int32_t offsetX, offsetY;
    int32_t firstX, firstY;  // composite pixel of the part's top-left corner
  };
  // The source corner is the monitor's corner less the offset, wrapped into the composite. With
  // left -10, offset -10 gives column 0, while offset 0 gives -10, which wraps to -10 + 30 = 20.
  const Case cases[] = {
      {"primary", {0, 0, 10, 20}, 0, 0, 0, 0},
      {"right of it", {10, 5, 30, 20}, 0, 0, 10, 5},
      {"left of the primary, laid out from the left edge", {-10, 0, 0, 20}, -10, 0, 0, 0},
      {"left of the primary, wrapped to the right", {-10, 0, 0, 20}, 0, 0, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RgbPicture part = cutMonitor(composite, c.monitor, c.offsetX, c.offsetY);
    ASSERT_EQ(part.width, c.monitor.right - c.monitor.left);
    ASSERT_EQ(part.height, c.monitor.bottom - c.monitor.top);
    for (int32_t y = 0; y < part.height; ++y) {
      for (int32_t x = 0; x < part.width; ++x) {
        const uint8_t* px = &part.rgb[size_t(y * part.width + x) * 3];
        ASSERT_EQ(px[0], (c.firstX + x) % 30) << x << "," << y;
        ASSERT_EQ(px[1], (c.firstY + y) % 20) << x << "," << y;
      }
    }
  }
  // Left equals right here, so the part has no columns and must come back empty.
  EXPECT_EQ(cutMonitor(composite, {5, 5, 5, 9}, 0, 0).rgb.size(), 0u);
}

// A single picture on an output of another size: in its middle on black, cut where it is larger,
// its corner at half the difference rounded down.
TEST(WallpaperFiles, APictureIsCentredOnAnOutputOfAnotherSize) {
  const RgbPicture picture = coordinates(30, 20);
  struct Case {
    int32_t width, height;
    int32_t left, top;  // where picture pixel (0, 0) lands; may be outside
  };
  // The odd differences pin the rounding: 33 - 30 = 3 gives 1, but 29 - 30 = -1 must give -1,
  // where plain integer division would give 0. Likewise 1 - 30 = -29 gives -15.
  const Case cases[] = {{30, 20, 0, 0},   {40, 30, 5, 5},   {33, 21, 1, 0},
                        {20, 10, -5, -5}, {29, 19, -1, -1}, {1, 1, -15, -10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const RgbPicture out = centredOn(picture, c.width, c.height);
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        const uint8_t* px = &out.rgb[size_t(y * c.width + x) * 3];
        const int32_t sx = x - c.left, sy = y - c.top;
        const bool inside = sx >= 0 && sx < 30 && sy >= 0 && sy < 20;
        ASSERT_EQ(px[0], inside ? sx : 0) << x << "," << y;
        ASSERT_EQ(px[1], inside ? sy : 0) << x << "," << y;
        ASSERT_EQ(px[2], inside ? 7 : 0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(centredOn(picture, 0, 5).rgb.size(), 0u);
}

TEST(WallpaperFiles, APartIsWrittenAsABmpThatReadsBackTheSame) {
  TempDir dir;
  const RgbPicture picture = coordinates(13, 5);  // rows padded to 40 bytes
  ASSERT_TRUE(writeRgbBmp(dir.file("part.bmp"), picture));
  const std::string bytes = dir.read("part.bmp");
  RgbPicture back;
  ASSERT_TRUE(parseWallpaperBmp(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
      back));
  EXPECT_EQ(back.width, 13);
  EXPECT_EQ(back.height, 5);
  EXPECT_EQ(back.rgb, picture.rgb);
  // The .new name beside the target must be gone once the write has succeeded.
  EXPECT_FALSE(std::filesystem::exists(dir.file("part.bmp.new")));
}

TEST(WallpaperFiles, FreshNamesTakeTurnsAndLeaveOneGeneration) {
  TempDir dir;
  dir.write("out.bmp", "picture");
  const std::string out = dir.file("out.bmp");
  std::string previous;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    // A new object each round, so the name has to differ from the last round's without this object
    // having seen it.
    FreshNames names(out);
    const std::string name = names.name(-1);
    EXPECT_NE(name, previous);
    EXPECT_NE(name, out);
    // Finding the prefix at position 0 means the name lies in the same folder as out.bmp and
    // starts with a dot.
    EXPECT_EQ(name.rfind(dir.path() + "/.out.bmp.", 0), 0u) << name;
    ASSERT_TRUE(linkOrCopy(out, name));
    // Called only after the new file is in place; the previous round's file must then be gone and
    // the new one still readable.
    names.removeOther();
    EXPECT_EQ(dir.read(name.substr(dir.path().size() + 1)), "picture");
    if (!previous.empty()) {
      EXPECT_FALSE(std::filesystem::exists(previous));
    }
    previous = name;
  }
  // A failed hand-over takes its own files away and leaves the one on show.
  FreshNames names(out);
  // Here removeOther() is not called, so the third round's file, still held in previous, must
  // survive removeThis().
  ASSERT_TRUE(linkOrCopy(out, names.name(2)));
  names.removeThis();
  EXPECT_FALSE(std::filesystem::exists(names.name(2)));
  EXPECT_TRUE(std::filesystem::exists(previous));
}

TEST(WallpaperFiles, RelativePathsAreJoinedToTheWorkingFolder) {
  TempDir dir;
  const std::string here = std::filesystem::current_path().string();
  // The working folder belongs to the whole process, so it is put back at the end. The checks in
  // between are EXPECTs because a failing ASSERT would return before that.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_EQ(absoluteOsPath("a b/#c.bmp"), dir.path() + "/a b/#c.bmp");
  EXPECT_EQ(absoluteOsPath("./x.bmp"), dir.path() + "/x.bmp");
  EXPECT_EQ(absoluteOsPath("/abs/x.bmp"), "/abs/x.bmp");
  ASSERT_EQ(::chdir(here.c_str()), 0);
}

}  // namespace
}  // namespace kolamo
