/*
 * Checks the tests that decide whether a decoded picture is worth placing: minimum size, presence
 * of colour, and not being blank. Small pictures are built in memory and handed to the tests
 * directly, and both the returned verdict and the printed message are compared. The message goes
 * through a console into the fake platform, whose output accumulates for the life of a fixture.
 */
#include "placement/picture_tests.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace kolamo {
namespace {

// Three bytes per pixel, in red, green, blue order. Widening the width to size_t first keeps the
// byte count from wrapping in 32 bits.
DecodedPicture solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  DecodedPicture p;
  p.width = w;
  p.height = h;
  p.pixels = allocateBuffer(size_t{w} * h * 3, BufferStart::unwritten);
  for (size_t i = 0; i < p.pixels.size(); i += 3) {
    p.pixels[i] = r, p.pixels[i + 1] = g, p.pixels[i + 2] = b;
  }
  return p;
}

// The console is built from the platform, so the platform has to be declared first.
struct Fixture {
  FakePlatform platform;
  Console console{platform};
  Settings settings;
};

// A negative minimum is converted to unsigned and becomes huge: -5 turns into 4294967291, so a
// height of 4294967290 fails and 4294967291 passes.
TEST(MinimumSize, ComparesUnsignedAndAcceptsTheExactSize) {
  struct Case {
    int32_t minW, minH;
    uint32_t w, h;
    bool passes;
  };
  const Case cases[] = {
      {0, 0, 1, 1, true},
      {32, 0, 32, 1, true},
      {33, 0, 32, 1000, false},
      {0, 20, 5000, 19, false},
      {0, 20, 1, 20, true},
      {-1, 0, 4000000000u, 1, false},
      {0, -5, 1, 4294967290u, false},
      {0, -5, 1, 4294967291u, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.settings.minInputWidth = c.minW;
    f.settings.minInputHeight = c.minH;
    EXPECT_EQ(testMinimumSize(f.console, f.settings, c.w, c.h), c.passes)
        << c.minW << " " << c.minH;
    const std::string expected = c.passes ? ""
                                          : "Image is only " + std::to_string(c.w) + " x " +
                                                std::to_string(c.h) + " - skipping.\n";
    EXPECT_EQ(f.platform.out, expected);
  }
}

// The difference has to exceed 25 in either direction: 125 against 100 fails and 126 against 100
// passes. Blue takes no part.
TEST(ColourTest, RedAgainstGreenOnlyWithThreshold25) {
  struct Case {
    uint8_t r, g, b;
    bool passes;
  };
  const Case cases[] = {
      {128, 128, 128, false}, {0, 0, 255, false},  // grey, and blue that looks grey to the test
      {125, 100, 0, false},   {126, 100, 0, true}, {100, 125, 0, false},
      {100, 126, 0, true},    {255, 0, 0, true},   {0, 255, 0, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(testColour(f.console, solid(3, 2, c.r, c.g, c.b)), c.passes);
    EXPECT_EQ(f.platform.out, c.passes ? "Testing color... OK\n"
                                       : "Testing color... Not a color image! (Probably!)\n");
  }
}

TEST(ColourTest, OneColouredPixelAnywherePasses) {
  Fixture f;
  DecodedPicture p = solid(4, 4, 90, 90, 90);
  // Byte 45 is the red of pixel (3, 3). It now stands 110 above green, while the other 15 pixels
  // stay grey.
  p.pixels[(3 * 4 + 3) * 3] = 200;  // the last pixel
  EXPECT_TRUE(testColour(f.console, p));
}

TEST(BlankTest, AnyByteDifferingFromTheFirstPixelPasses) {
  Fixture f;
  EXPECT_FALSE(testBlank(f.console, solid(1, 1, 10, 20, 30)));
  EXPECT_FALSE(testBlank(f.console, solid(7, 5, 255, 255, 255)));
  DecodedPicture p = solid(7, 5, 255, 255, 255);
  p.pixels[p.pixels.size() - 1] = 254;  // blue of the last pixel
  EXPECT_TRUE(testBlank(f.console, p));
  DecodedPicture q = solid(2, 1, 0, 0, 0);
  q.pixels[1] = 1;  // green of the first pixel: the others now differ from it
  EXPECT_TRUE(testBlank(f.console, q));
  EXPECT_EQ(f.platform.out,
            "Testing for blank image... Looks blank\n"
            "Testing for blank image... Looks blank\n"
            "Testing for blank image... OK\n"
            "Testing for blank image... OK\n");
}

}  // namespace
}  // namespace kolamo
