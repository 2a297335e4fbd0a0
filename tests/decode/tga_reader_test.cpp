#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/format_readers.h"
#include "decode/read_error.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

struct Header {
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t type = 2;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapBits = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t bits = 24;
  uint8_t descriptor = 0x20;  // top-down, so the arrays below read in picture order
};

// The 18-byte header followed by `rest`: the ID field, the colour map and the pixel data.
Bytes tga(const Header& h, const Bytes& rest) {
  Bytes b = {h.idLength, h.mapType, h.type};
  for (uint16_t v : {h.mapFirst, h.mapLength}) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  b.push_back(h.mapBits);
  for (uint16_t v : {uint16_t{0}, uint16_t{0}, h.width, h.height}) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  b.push_back(h.bits);
  b.push_back(h.descriptor);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

const FixtureFolder kFixtures{"formats"};
// The reader as it runs without pinkalpha.
const ReaderUnderTest kTga{[](std::span<const uint8_t> file, DecodedPicture& out,
                              ReadError& error) { return readTga(file, out, error); }};

Bytes grey(std::initializer_list<uint8_t> values) {
  Bytes out;
  for (uint8_t v : values) out.insert(out.end(), 3, v);
  return out;
}

TEST(TgaReader, DecodesTheFixtures) {
  // tga_top_down and tga_bottom_up store the same picture in both row orders; the references of
  // both are the source picture.
  for (const char* name :
       {"tga_rgb", "tga_rgb_rle", "tga_rgba", "tga_pal", "tga_pal_rle", "tga_grey", "tga_grey_rle",
        "tga_top_down", "tga_bottom_up", "tga_right_to_left"}) {
    SCOPED_TRACE(name);
    const Bytes file = kFixtures.file(std::string(name) + ".tga");
    const Ppm expected = kFixtures.ppm(std::string(name) + ".ppm");
    ASSERT_EQ(expected.pixels.size(), size_t{21} * 6 * 3);
    kTga.expectPixels(file, 21, 6, expected.pixels);
    Dimensions dims;
    ASSERT_TRUE(tgaDimensions(file, dims));
    EXPECT_EQ(dims.width, 21u);
    EXPECT_EQ(dims.height, 6u);
  }
  EXPECT_EQ(kFixtures.ppm("tga_top_down.ppm").pixels, kFixtures.ppm("tga_bottom_up.ppm").pixels);
}

TEST(TgaReader, EveryOriginCornerComesOutTopLeft) {
  // Stored rows 1 2 / 3 4 of a 2 x 2 greyscale picture.
  const std::pair<uint8_t, Bytes> cases[] = {
      {0x00, grey({3, 4, 1, 2})},  // origin bottom left
      {0x10, grey({4, 3, 2, 1})},  // bottom right
      {0x20, grey({1, 2, 3, 4})},  // top left
      {0x30, grey({2, 1, 4, 3})},  // top right
  };
  for (const auto& [descriptor, expected] : cases) {
    SCOPED_TRACE(descriptor);
    const Header h{.type = 3, .width = 2, .height = 2, .bits = 8, .descriptor = descriptor};
    kTga.expectPixels(tga(h, {1, 2, 3, 4}), 2, 2, expected);
  }
}

TEST(TgaReader, FifteenAndSixteenBitsAreFiveFiveFive) {
  // Little-endian 0x7C00 red 31, 0x0001 blue 1, 0x83C0 attribute bit and green 30.
  const Bytes data = {0x00, 0x7C, 0x01, 0x00, 0xC0, 0x83};
  // 31 -> 255, 1 -> 8, 30 -> 246: v x 255 / 31 with integer division.
  for (uint8_t bits : {15, 16}) {
    kTga.expectPixels(tga({.width = 3, .bits = bits}, data), 3, 1, {255, 0, 0, 0, 0, 8, 0, 246, 0});
  }
}

TEST(TgaReader, ColourMapsStartAtTheirFirstEntry) {
  // Entries 2 and 3 as 16-bit 5-5-5: white and pure blue; indices 0, 1 and 4 are off the map.
  const Header h16{
      .mapType = 1, .type = 1, .mapFirst = 2, .mapLength = 2, .mapBits = 16, .width = 5, .bits = 8};
  kTga.expectPixels(tga(h16, {0xFF, 0x7F, 0x1F, 0x00, 0, 1, 2, 3, 4}), 5, 1,
                    {0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0});
  // 32-bit BGRA entries (alpha ignored) behind an ID field, with 16-bit indices 256 and 257.
  const Header h32{.idLength = 3,
                   .mapType = 1,
                   .type = 1,
                   .mapFirst = 256,
                   .mapLength = 2,
                   .mapBits = 32,
                   .width = 2,
                   .bits = 16};
  kTga.expectPixels(tga(h32, {'a', 'b', 'c', 1, 2, 3, 0, 4, 5, 6, 0x80, 0x01, 0x01, 0x00, 0x01}), 2,
                    1, {6, 5, 4, 3, 2, 1});
  // 24-bit entries run-length encoded; 15-bit entries.
  const Header h24{.mapType = 1, .type = 9, .mapLength = 1, .mapBits = 24, .width = 3, .bits = 8};
  kTga.expectPixels(tga(h24, {10, 20, 30, 0x82, 0}), 3, 1, {30, 20, 10, 30, 20, 10, 30, 20, 10});
  const Header h15{.mapType = 1, .type = 1, .mapLength = 1, .mapBits = 15, .bits = 8};
  kTga.expectPixels(tga(h15, {0x00, 0x7C, 0}), 1, 1, {255, 0, 0});
}

TEST(TgaReader, GreyscaleWithAlphaAndTrueColourWithAMap) {
  // 16-bit greyscale: grey then alpha.
  kTga.expectPixels(tga({.type = 3, .width = 2, .bits = 16}, {100, 0, 200, 255}), 2, 1,
                    grey({100, 200}));
  // A colour map in a true-colour file is skipped.
  const Header h{.mapType = 1, .mapLength = 2, .mapBits = 24};
  kTga.expectPixels(tga(h, {9, 9, 9, 9, 9, 9, 1, 2, 3}), 1, 1, {3, 2, 1});
  // 32 bits: BGRA, alpha ignored.
  kTga.expectPixels(tga({.bits = 32}, {1, 2, 3, 0}), 1, 1, {3, 2, 1});
}

TEST(TgaReader, RunLengthPacketsCrossRowsAndAreClippedAtTheEnd) {
  const Header h{.type = 10, .width = 2, .height = 2};
  // One run of four covers both rows.
  kTga.expectPixels(tga(h, {0x83, 1, 2, 3}), 2, 2, {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1});
  // A raw packet of three crossing into the second row, then a run of one.
  kTga.expectPixels(tga(h, {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0x80, 4, 4, 4}), 2, 2,
                    {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
  // A run of 128 for four pixels; a raw packet of 128 whose data stops at the picture's end.
  kTga.expectPixels(tga(h, {0xFF, 5, 6, 7}), 2, 2, {7, 6, 5, 7, 6, 5, 7, 6, 5, 7, 6, 5});
  kTga.expectPixels(tga(h, {0x7F, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}), 2, 2,
                    {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
  // Data ending before the last pixel.
  kTga.expectFailure(tga(h, {0x82, 1, 2, 3}), ReadError::truncated);
  kTga.expectFailure(tga(h, {0x03, 1, 1, 1, 2, 2, 2}), ReadError::truncated);
  kTga.expectFailure(tga(h, {0x80}), ReadError::truncated);
}

TEST(TgaReader, RefusesVariantsItDoesNotRead) {
  const Bytes pad(64, 0);
  for (uint8_t type : {0, 4, 8, 12, 32, 33, 255}) {
    SCOPED_TRACE(type);
    kTga.expectFailure(tga({.type = type}, pad), ReadError::unsupported);
  }
  kTga.expectFailure(tga({.type = 1, .bits = 8}, pad), ReadError::unsupported);  // no colour map
  kTga.expectFailure(tga({.mapType = 2, .type = 2}, pad), ReadError::unsupported);
  kTga.expectFailure(tga({.mapType = 1, .type = 1, .mapLength = 1, .mapBits = 8, .bits = 8}, pad),
                     ReadError::unsupported);
  kTga.expectFailure(tga({.mapType = 1, .type = 1, .mapLength = 1, .mapBits = 24, .bits = 24}, pad),
                     ReadError::unsupported);
  kTga.expectFailure(tga({.type = 2, .bits = 8}, pad), ReadError::unsupported);
  kTga.expectFailure(tga({.type = 2, .bits = 17}, pad), ReadError::unsupported);
  kTga.expectFailure(tga({.type = 3, .bits = 24}, pad), ReadError::unsupported);
  kTga.expectFailure(tga({.type = 11, .bits = 32}, pad), ReadError::unsupported);
}

TEST(TgaReader, HostileHeadersFailBeforeAllocating) {
  const Bytes pad(64, 0);
  kTga.expectFailure(tga({.width = 0}, pad), ReadError::corrupt);
  kTga.expectFailure(tga({.height = 0}, pad), ReadError::corrupt);
  kTga.expectFailure(tga({.width = 65535, .height = 65535}, pad), ReadError::tooLarge);
  kTga.expectFailure(tga({.width = 16000, .height = 16000}, pad), ReadError::truncated);
  kTga.expectFailure(tga({.type = 10, .width = 16000, .height = 16000}, pad), ReadError::truncated);
  kTga.expectFailure(tga({.idLength = 255}, pad), ReadError::truncated);
  kTga.expectFailure(tga({.mapType = 1, .mapLength = 65535, .mapBits = 32}, pad),
                     ReadError::truncated);
}

TEST(TgaReader, DimensionsNeedOnlyTheSizeFields) {
  const Bytes file = tga({.width = 300, .height = 2}, {});
  Dimensions dims;
  EXPECT_FALSE(tgaDimensions(Bytes(file.begin(), file.begin() + 15), dims));
  ASSERT_TRUE(tgaDimensions(Bytes(file.begin(), file.begin() + 16), dims));
  EXPECT_EQ(dims.width, 300u);
  EXPECT_EQ(dims.height, 2u);
  EXPECT_FALSE(tgaDimensions(tga({.width = 0}, {}), dims));
  // A refused file still reports its size.
  const ReadOutcome o = kTga.read(tga({.type = 32, .width = 5, .height = 7}, {}));
  EXPECT_EQ(o.picture.width, 5u);
  EXPECT_EQ(o.picture.height, 7u);
}

}  // namespace
}  // namespace kolamo
