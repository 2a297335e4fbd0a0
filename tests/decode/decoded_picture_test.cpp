// A reader's picture holds exactly its pixels: none missing, none after them.
#include "decode/decoded_picture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kolamo {
namespace {

TEST(DecodedPicture, HoldsExactPixelsOnlyWhenItsBytesAreWidthTimesHeightTimesThree) {
  struct Case {
    uint32_t width, height;
    size_t bytes;
    bool exact;
  };
  const Case cases[] = {
      {2, 2, 12, true},
      {7, 1, 21, true},
      {2, 2, 15, false},  // a spare row is a canvas's, never a reader's
      {2, 2, 13, false},
      {2, 2, 11, false},
      {0, 4, 0, false},
      {0, 0, 0, false},
      // 3 * width * height is 2^64 + 26: counted in 64 bits it would wrap to 26 bytes.
      {2007567422u, 3062868337u, 26, false},
  };
  for (const Case& c : cases) {
    DecodedPicture picture;
    picture.pixels = allocateBuffer(c.bytes);
    picture.width = c.width;
    picture.height = c.height;
    EXPECT_EQ(picture.holdsExactPixels(), c.exact)
        << c.width << " x " << c.height << ", " << c.bytes;
  }
}

}  // namespace
}  // namespace kolamo
