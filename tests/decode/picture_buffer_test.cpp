#include "decode/picture_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace kolamo {
namespace {

TEST(PictureBuffer, TheSizeCapCountsPixels) {
  const struct {
    uint64_t width, height;
    ReadError expected;
  } cases[] = {
      {1, 1, ReadError::none},
      {1u << 14, 1u << 14, ReadError::none},  // exactly kMaxPicturePixels
      {(1u << 14) + 1, 1u << 14, ReadError::tooLarge},
      {kMaxPicturePixels, 1, ReadError::none},
      {kMaxPicturePixels + 1, 1, ReadError::tooLarge},
      {UINT32_MAX, UINT32_MAX, ReadError::tooLarge},  // the product needs all 64 bits
      {uint64_t{1} << 32, 0, ReadError::tooLarge},    // not from a 32-bit field
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkPictureSize(c.width, c.height), c.expected) << c.width << " x " << c.height;
  }
}

TEST(PictureBuffer, AllocatesWidthTimesHeightTimesTheBytesPerPixel) {
  PixelBytes pixels;
  ASSERT_EQ(allocatePixels(pixels, 7, 5), ReadError::none);
  EXPECT_EQ(pixels.size(), 7u * 5 * 3);
  ASSERT_EQ(allocatePixels(pixels, 7, 5, 4), ReadError::none);
  EXPECT_EQ(pixels.size(), 7u * 5 * 4);
  ASSERT_EQ(allocatePixels(pixels, 3, 1, 1), ReadError::none);
  EXPECT_EQ(pixels.size(), 3u);
}

TEST(PictureBuffer, RefusalsLeaveNoBytes) {
  PixelBytes pixels(12, 9);
  EXPECT_EQ(allocatePixels(pixels, 1u << 15, 1u << 14), ReadError::tooLarge);
  EXPECT_TRUE(pixels.empty());
  pixels.assign(12, 9);
  EXPECT_EQ(allocatePixels(pixels, 2, 2, 5), ReadError::tooLarge);
  EXPECT_TRUE(pixels.empty());
}

TEST(PictureBuffer, LargeBuffersStartOnAHugePageAndBehaveAsVectors) {
  PixelBytes pixels;
  ASSERT_EQ(allocatePixels(pixels, 2000, 1000), ReadError::none);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pixels.data()) % (uintptr_t{2} << 20), 0u);
  std::iota(pixels.begin(), pixels.end(), uint8_t{0});
  const PixelBytes copy = pixels;
  EXPECT_EQ(copy, pixels);
  pixels.resize(100);  // shrinking keeps the block; growing again reallocates
  pixels.resize(8u << 20);
  EXPECT_EQ(pixels[99], 99);
  EXPECT_EQ(copy[6000000 - 1], static_cast<uint8_t>(6000000 - 1));
}

TEST(PictureBuffer, ComparesWithPlainByteVectors) {
  const PixelBytes pixels = {1, 2, 3};
  EXPECT_TRUE(pixels == (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE((std::vector<uint8_t>{1, 2, 3}) == pixels);
  EXPECT_FALSE(pixels == (std::vector<uint8_t>{1, 2, 4}));
  EXPECT_FALSE(pixels == (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(pixels != (std::vector<uint8_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace kolamo
