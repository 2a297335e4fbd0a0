// Caption text through FreeType and fontconfig: one line, one bit per pixel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/posix/posix_platform.h"

namespace kolamo {
namespace {

// The box starts inverted, so the first set pixel replaces all four bounds. For a blank mask `set`
// stays 0 and the bounds mean nothing; check `set` before comparing them.
struct Extent {
  int32_t set = 0;
  int32_t minX = INT32_MAX, maxX = -1, minY = INT32_MAX, maxY = -1;
};

Extent extentOf(const TextMask& mask) {
  Extent e;
  for (int32_t y = 0; y < mask.height; ++y) {
    for (int32_t x = 0; x < mask.width; ++x) {
      // The mask is row by row without padding, one byte per pixel: pixel (x, y) is at y * width +
      // x.
      if (mask.bits[size_t(y) * size_t(mask.width) + size_t(x)] == 0) continue;
      ++e.set;
      e.minX = std::min(e.minX, x);
      e.maxX = std::max(e.maxX, x);
      e.minY = std::min(e.minY, y);
      e.maxY = std::max(e.maxY, y);
    }
  }
  return e;
}

// The text measured and rendered into a box of exactly its size.
TextMask renderMeasured(PosixPlatform& p, TextView text) {
  int32_t w = 0, h = 0;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns a mask.
  EXPECT_TRUE(p.measureText(text, w, h));
  TextMask mask;
  EXPECT_TRUE(p.renderText(text, w, h, mask));
  return mask;
}

TEST(FontText, MeasuresALineOfOrdinarySize) {
  PosixPlatform p;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(p.measureText(u"Hello", w, h));
  EXPECT_GT(w, 10);
  EXPECT_GE(h, 14);
  EXPECT_LE(h, 20);
  int32_t wider = 0, same = 0;
  ASSERT_TRUE(p.measureText(u"Hello, wide world", wider, same));
  EXPECT_GT(wider, w);
  EXPECT_EQ(same, h);  // one line, whatever its length
}

TEST(FontText, RendersOneBitPixelsInsideTheMeasuredBox) {
  PosixPlatform p;
  const TextMask mask = renderMeasured(p, u"Hello");
  ASSERT_EQ(mask.bits.size(), size_t(mask.width) * size_t(mask.height));
  for (uint8_t b : mask.bits) ASSERT_LE(b, 1);
  const Extent e = extentOf(mask);
  EXPECT_GT(e.set, 20);
  // Strokes cover less than half of the box. A mask with ink and background swapped, or a filled
  // box, would fail here.
  EXPECT_LT(e.set, mask.width * mask.height / 2);
  EXPECT_LE(e.minX, 2);  // placed at the left edge
  EXPECT_LT(e.maxX, mask.width);
}

TEST(FontText, TextHangsFromTheTopWithRoomForDescenders) {
  PosixPlatform p;
  const Extent capital = extentOf(renderMeasured(p, u"H"));
  const Extent descender = extentOf(renderMeasured(p, u"g"));
  ASSERT_GT(capital.set, 0);
  ASSERT_GT(descender.set, 0);
  EXPECT_LE(capital.minY, 5);               // the capital starts near the top
  EXPECT_GT(descender.maxY, capital.maxY);  // the baseline leaves room below
  int32_t w = 0, h = 0;
  ASSERT_TRUE(p.measureText(u"g", w, h));
  // maxY is an index and h a count, so the lowest row of the g must be strictly below h to lie
  // inside the measured line.
  EXPECT_LT(descender.maxY, h);
}

TEST(FontText, AmpersandIsDrawnAsItself) {
  PosixPlatform p;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(p.measureText(u"&", w, h));
  EXPECT_GT(w, 0);
  EXPECT_GT(extentOf(renderMeasured(p, u"&")).set, 5);
  int32_t both = 0;
  ASSERT_TRUE(p.measureText(u"a&b", both, h));
  int32_t without = 0;
  ASSERT_TRUE(p.measureText(u"ab", without, h));
  // If the ampersand were swallowed as a mnemonic mark, "a&b" would measure no wider than "ab".
  EXPECT_GT(both, without);
}

TEST(FontText, ASmallerBoxClipsTheSameDrawing) {
  PosixPlatform p;
  const TextMask full = renderMeasured(p, u"Hello world");
  TextMask part;
  // Half the width cuts through the text and three rows less cut the bottom, so both directions
  // are clipped.
  const int32_t w = full.width / 2, h = full.height - 3;
  ASSERT_TRUE(p.renderText(u"Hello world", w, h, part));
  ASSERT_EQ(part.width, w);
  ASSERT_EQ(part.height, h);
  ASSERT_EQ(part.bits.size(), size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Each mask is indexed with its own width as the stride. Equal pixels at equal coordinates
      // mean the smaller box neither moves nor scales the text.
      ASSERT_EQ(part.bits[size_t(y) * w + x], full.bits[size_t(y) * full.width + x])
          << x << "," << y;
    }
  }
}

TEST(FontText, LoneSurrogatesAreDrawnAsTheReplacementCharacter) {
  PosixPlatform p;
  // The literals are split because a \x escape takes every hex digit that follows: in one piece,
  // the b would become part of the number.
  const Text cases[] = {
      u"a\xDC80"
      u"b",
      u"a\xD800"
      u"b",
      u"a\xDFFF"
      u"b"};
  const TextMask replacement = renderMeasured(p, u"a\uFFFDb");
  for (const Text& text : cases) {
    const TextMask mask = renderMeasured(p, text);
    EXPECT_EQ(mask.width, replacement.width);
    EXPECT_EQ(mask.bits, replacement.bits);
  }
  // A proper pair is one character, not two replacements.
  int32_t pair = 0, two = 0, h = 0;
  // U+1D400 lies beyond the 16-bit range and takes two UTF-16 units. Read unit by unit it would
  // turn into two replacement characters and be as wide as them.
  ASSERT_TRUE(p.measureText(u"\U0001D400", pair, h));
  ASSERT_TRUE(p.measureText(u"\uFFFD\uFFFD", two, h));
  EXPECT_LT(pair, two);
}

TEST(FontText, EmptyBoxesAreRefused) {
  PosixPlatform p;
  TextMask mask;
  EXPECT_FALSE(p.renderText(u"Hello", 0, 16, mask));
  EXPECT_FALSE(p.renderText(u"Hello", 40, -1, mask));
  // Starting at -1 shows that the call wrote both values. Empty text is no error: it has no width
  // but keeps the height of a line.
  int32_t w = -1, h = -1;
  ASSERT_TRUE(p.measureText(u"", w, h));
  EXPECT_EQ(w, 0);
  EXPECT_GT(h, 0);
}

TEST(FontText, NoFontToBeFoundRefusesQuietly) {
  // A configuration naming no font folder leaves fontconfig nothing to match.
  const std::string config = ::testing::TempDir() + "kolamo-no-fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  const char* old = std::getenv("FONTCONFIG_FILE");
  // The value is copied because setenv may invalidate the pointer that getenv returned. The
  // pointer itself is afterwards only compared with null, to tell an unset variable from an empty
  // one.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
  ::testing::internal::CaptureStderr();
  int32_t w = -1, h = -1;
  TextMask mask;
  // Both start as true, so a false at the end can only come from the calls.
  bool measured = true, rendered = true;
  {
    // The platform is created after the variable is set and destroyed before the captured output
    // is read, so messages from its destruction count as well.
    PosixPlatform p;
    measured = p.measureText(u"Hello", w, h);
    rendered = p.renderText(u"Hello", 40, 16, mask);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (old != nullptr) {
    ::setenv("FONTCONFIG_FILE", saved.c_str(), 1);
  } else {
    ::unsetenv("FONTCONFIG_FILE");
  }
  EXPECT_FALSE(measured);
  EXPECT_FALSE(rendered);
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace kolamo
