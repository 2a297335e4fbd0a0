/*
 * Pins down the limits on picture size and the buffer sizes that follow from them. Sizes are first
 * checked as bare numbers, then through real allocations, where a refusal must also empty the
 * buffer passed in.
 */
#include "decode/picture_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kolamo {
namespace {

TEST(PictureBuffer, TheSizeCapCountsPixels) {
  // The sides are 64-bit so that a case can exceed a 32-bit field. 2^32 x 0 has a product of 0, so
  // a check of the product alone would let it through.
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
  Buffer pixels;
  ASSERT_EQ(allocatePixels(pixels, 7, 5), ReadError::none);
  EXPECT_EQ(pixels.size(), 7u * 5 * 3);
  ASSERT_EQ(allocatePixels(pixels, 7, 5, 4), ReadError::none);
  EXPECT_EQ(pixels.size(), 7u * 5 * 4);
  ASSERT_EQ(allocatePixels(pixels, 3, 1, 1), ReadError::none);
  EXPECT_EQ(pixels.size(), 3u);
}

TEST(PictureBuffer, RefusalsLeaveNoBytes) {
  // Starts with 12 bytes, so an empty buffer afterwards proves that the refusal dropped them.
  Buffer pixels = allocateBuffer(12);
  EXPECT_EQ(allocatePixels(pixels, 1u << 15, 1u << 14), ReadError::tooLarge);
  EXPECT_TRUE(pixels.empty());
  pixels = allocateBuffer(12);
  EXPECT_EQ(allocatePixels(pixels, 2, 2, 5), ReadError::tooLarge);
  EXPECT_TRUE(pixels.empty());
}

}  // namespace
}  // namespace kolamo
