// The one RGB image type: when it holds all its pixels, and where each pixel lies.
#include "platform/rgb_image.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kolamo {
namespace {

RgbImage imageOf(uint32_t width, uint32_t height, size_t bytes) {
  RgbImage image;
  image.pixels = allocateBuffer(bytes);
  image.width = width;
  image.height = height;
  return image;
}

TEST(RgbImage, HoldsAllPixelsOnlyWithASizeAndEveryPixelsBytes) {
  struct Case {
    uint32_t width, height;
    size_t bytes;
    bool holds;
  };
  const Case cases[] = {
      {1, 1, 3, true},
      {2, 2, 12, true},
      {2, 2, 15, true},  // a spare row after the pixels, as a canvas keeps one
      {2, 2, 11, false},
      {3, 1, 0, false},
      {0, 0, 0, false},
      {0, 5, 30, false},
      {5, 0, 30, false},
      // 3 * width * height is 2^64 + 26: counted in 64 bits it would wrap to 26 bytes.
      {2007567422u, 3062868337u, 26, false},
  };
  for (const Case& c : cases) {
    const RgbImage image = imageOf(c.width, c.height, c.bytes);
    ASSERT_TRUE(image.exists());
    EXPECT_EQ(image.holdsAllPixels(), c.holds) << c.width << " x " << c.height << ", " << c.bytes;
  }
  EXPECT_FALSE(RgbImage{}.holdsAllPixels());
}

TEST(RgbImage, AddressesPixelsRowByRowTopDownWithoutPadding) {
  RgbImage image = imageOf(3, 2, 18);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 3; ++x) image.at(x, y)[2] = static_cast<uint8_t>(10 * y + x + 1);
  }
  const uint8_t blues[] = {1, 2, 3, 11, 12, 13};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(image.pixels[i * 3 + 2], blues[i]) << i;
  EXPECT_EQ(image.rowBytes(), 9u);
  const RgbImage& constant = image;
  EXPECT_EQ(constant.row(1), image.pixels.data() + 9);
  EXPECT_EQ(constant.at(2, 1), image.pixels.data() + 15);
}

TEST(RgbImage, ReleaseLeavesNoBlockAndNoSize) {
  RgbImage image = imageOf(4, 4, 48);
  ASSERT_TRUE(image.holdsAllPixels());
  image.release();
  EXPECT_FALSE(image.exists());
  EXPECT_FALSE(image.hasPixels());
  EXPECT_EQ(image.width, 0u);
  EXPECT_EQ(image.height, 0u);
}

}  // namespace
}  // namespace kolamo
