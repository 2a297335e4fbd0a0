// Reading the wallpaper BMP: our own 24-bit bottom-up files, nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/posix/x11_wallpaper.h"

namespace kolamo {
namespace {

// A 2x2 24-bit file: rows of 6 pixel bytes padded to 8, the bottom row first, pixels stored BGR.
std::vector<uint8_t> twoByTwo() {
  return {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 70, pixels
                                                       // at 54
      40, 0, 0, 0,                                     // info header size
      2, 0, 0, 0, 2, 0, 0, 0,                          // width 2, height 2 (bottom-up)
      1, 0, 24, 0,                                     // planes, bits per pixel
      0, 0, 0, 0, 16, 0, 0, 0,                         // uncompressed, 16 bytes of pixels
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // resolutions, colours
      0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0, 0,        // bottom row: (1,2,3) (4,5,6)
      0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0,        // top row: (16,32,48) (64,80,96)
  };
}

void put32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(WallpaperBmp, ReadsRowsTopDownAsRgb) {
  RgbPicture picture;
  ASSERT_TRUE(parseWallpaperBmp(twoByTwo(), picture));
  EXPECT_EQ(picture.width, 2);
  EXPECT_EQ(picture.height, 2);
  const std::vector<uint8_t> expected{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(picture.rgb, expected);
}

TEST(WallpaperBmp, AcceptsALongerInfoHeader) {
  // A 108-byte header (as other writers produce) moves the pixels, named by the offset field.
  std::vector<uint8_t> file = twoByTwo();
  file.insert(file.begin() + 54, 68, 0);
  put32(file, 10, 54 + 68);
  put32(file, 14, 108);
  RgbPicture picture;
  ASSERT_TRUE(parseWallpaperBmp(file, picture));
  EXPECT_EQ(picture.rgb[0], 0x10);
  EXPECT_EQ(picture.rgb[11], 6);
}

TEST(WallpaperBmp, RejectsEverythingElse) {
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int bytes;  // 0: cut the file to `at` bytes instead
  };
  const Case cases[] = {
      {"signature", 0, 'X', 1},
      {"8 bits per pixel", 28, 8, 2},
      {"32 bits per pixel", 28, 32, 2},
      {"compressed", 30, 1, 4},
      {"two planes", 26, 2, 2},
      {"top-down (negative height)", 22, 0xFFFFFFFEu, 4},
      {"zero width", 18, 0, 4},
      {"zero height", 22, 0, 4},
      {"wider than a pixmap", 18, 32768, 4},
      {"short info header", 14, 12, 4},
      {"pixels before the headers end", 10, 40, 4},
      {"pixel offset past the end", 10, 0xFFFFFFF0u, 4},
      {"last row cut short", 69, 0, 0},
      {"headers cut short", 30, 0, 0},
      {"empty", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = twoByTwo();
    if (c.bytes == 0) {
      file.resize(c.at);
    } else {
      for (int i = 0; i < c.bytes; ++i) file[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    }
    RgbPicture picture;
    EXPECT_FALSE(parseWallpaperBmp(file, picture)) << c.what;
  }
}

TEST(WallpaperBmp, RejectsSizesBeyondThePixelCapBeforeAllocating) {
  // 32767 x 32767 is a legal pixmap but far more pixels than the file holds.
  std::vector<uint8_t> file = twoByTwo();
  put32(file, 18, 32767);
  put32(file, 22, 32767);
  RgbPicture picture;
  EXPECT_FALSE(parseWallpaperBmp(file, picture));
  EXPECT_TRUE(picture.rgb.empty());
}

}  // namespace
}  // namespace kolamo
