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
  uint16_t version = 1;
  uint16_t channels = 1;
  uint32_t width = 1;
  uint32_t height = 1;
  uint16_t depth = 8;
  uint16_t mode = 1;  // greyscale
  Bytes modeData = {};
  uint16_t compression = 0;
  Bytes layers = {};  // the layer and mask information section's contents
};

// Header, colour mode data, an empty resource section, the layer section, then the image data.
Bytes psd(const Header& h, const Bytes& imageData) {
  Bytes b = {'8', 'B', 'P', 'S'};
  appendBe(b, h.version, 2);
  b.resize(b.size() + 6, 0);
  appendBe(b, h.channels, 2);
  appendBe(b, h.height, 4);
  appendBe(b, h.width, 4);
  appendBe(b, h.depth, 2);
  appendBe(b, h.mode, 2);
  appendBe(b, static_cast<uint32_t>(h.modeData.size()), 4);
  b.insert(b.end(), h.modeData.begin(), h.modeData.end());
  appendBe(b, 0, 4);
  appendBe(b, static_cast<uint32_t>(h.layers.size()), 4);
  b.insert(b.end(), h.layers.begin(), h.layers.end());
  appendBe(b, h.compression, 2);
  b.insert(b.end(), imageData.begin(), imageData.end());
  return b;
}

const FixtureFolder kFixtures{"formats"};
// The reader as it runs without pinkalpha.
const ReaderUnderTest kPsd{[](std::span<const uint8_t> file, DecodedPicture& out,
                              ReadError& error) { return readPsd(file, out, error); }};

TEST(PsdReader, DecodesTheFixtures) {
  // The 16-bit references are the source pictures (ImageMagick widens 8 bits to 16 by x 257);
  // the others are Pillow's decodes, CMYK included.
  for (const char* name :
       {"psd_rgb", "psd_rgb_rle", "psd_rgba_rle", "psd_rgb16", "psd_rgb16_rle", "psd_grey",
        "psd_grey_rle", "psd_grey16", "psd_cmyk", "psd_cmyk_rle", "psd_indexed"}) {
    SCOPED_TRACE(name);
    const Bytes file = kFixtures.file(std::string(name) + ".psd");
    const Ppm expected = kFixtures.ppm(std::string(name) + ".ppm");
    ASSERT_EQ(expected.pixels.size(), size_t{21} * 6 * 3);
    kPsd.expectPixels(file, 21, 6, expected.pixels);
    Dimensions dims;
    ASSERT_TRUE(psdDimensions(file, dims));
    EXPECT_EQ(dims.width, 21u);
    EXPECT_EQ(dims.height, 6u);
  }
}

TEST(PsdReader, BitmapModeSetBitsAreBlack) {
  // Ten pixels a row in two bytes: 1011 0000 01.. then all set.
  const Bytes data = {0xB0, 0x40, 0xFF, 0xC0};
  Bytes rgb;
  for (int bit : {1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) {
    rgb.insert(rgb.end(), 3, bit ? 0 : 255);
  }
  kPsd.expectPixels(psd({.width = 10, .height = 2, .depth = 1, .mode = 0}, data), 10, 2, rgb);
}

TEST(PsdReader, DuotoneReadsAsItsGreyChannel) {
  // The mode data holds the duotone inks, which a grey reading does not need.
  const Header h{.width = 3, .mode = 8, .modeData = Bytes(40, 0x55)};
  kPsd.expectPixels(psd(h, {0, 128, 255}), 3, 1, {0, 0, 0, 128, 128, 128, 255, 255, 255});
}

TEST(PsdReader, IndexedColoursComeFromThePlanarPalette) {
  Bytes palette(768, 0);
  palette[0] = 1, palette[256] = 2, palette[512] = 3;    // index 0
  palette[255] = 4, palette[511] = 5, palette[767] = 6;  // index 255
  const Header h{.width = 2, .mode = 2, .modeData = palette};
  kPsd.expectPixels(psd(h, {0, 255}), 2, 1, {1, 2, 3, 4, 5, 6});
}

TEST(PsdReader, CmykIsInkFreeValuesTimesBlack) {
  // Stored C 255 (no cyan), M 128, Y 0 (full yellow), K 128: red 255 x 128 / 255 = 128,
  // green 128 x 128 / 255 = 64.25 -> 64, blue 0.
  const Header h{.channels = 4, .mode = 4};
  kPsd.expectPixels(psd(h, {255, 128, 0, 128}), 1, 1, {128, 64, 0});
  // A fifth (alpha) channel is ignored.
  kPsd.expectPixels(psd({.channels = 5, .mode = 4}, {255, 255, 255, 255, 0}), 1, 1,
                    {255, 255, 255});
}

// A layer section whose layer info starts with `count` layers (and nothing more of them).
Bytes layerInfo(int16_t count) {
  Bytes b;
  appendBe(b, 2, 4);
  appendBe(b, static_cast<uint16_t>(count), 2);
  return b;
}

// With pinkalpha, the first channel after the colours is the transparency only when the layer
// count is negative, also in the 16- and 32-bit tagged blocks; its pixels below 128 are keyed.
TEST(PsdReader, PinkalphaKeysTheChannelTheLayerCountMarks) {
  Bytes tagged16;  // an empty layer info and global mask info, then blocks: another one, Lr16
  appendBe(tagged16, 0, 4);
  appendBe(tagged16, 0, 4);
  for (const char* key : {"Patt", "Lr16"}) {
    tagged16.insert(tagged16.end(), {'8', 'B', 'I', 'M'});
    tagged16.insert(tagged16.end(), key, key + 4);
    appendBe(tagged16, 4, 4);
    appendBe(tagged16, key[0] == 'L' ? 0xFFFF : 1, 2);  // -1 in Lr16, 1 in the other
    appendBe(tagged16, 0, 2);
  }
  const Bytes rgbAlpha{10, 20, 30, 40, 50, 60, 127, 128};  // planes: R, G, B, alpha
  const Bytes keyed{255, 0, 255, 20, 40, 60};
  const Bytes plain{10, 30, 50, 20, 40, 60};
  const struct {
    const char* label;
    Header header;
    Bytes data;
    Bytes expected;  // with pinkalpha
    Bytes plain;     // without
  } cases[] = {
      {"negative count",
       {.channels = 4, .width = 2, .mode = 3, .layers = layerInfo(-1)},
       rgbAlpha,
       keyed,
       plain},
      {"positive count",
       {.channels = 4, .width = 2, .mode = 3, .layers = layerInfo(1)},
       rgbAlpha,
       plain,
       plain},
      {"no layers", {.channels = 4, .width = 2, .mode = 3}, rgbAlpha, plain, plain},
      {"16 bits, Lr16",
       {.channels = 4, .width = 2, .depth = 16, .mode = 3, .layers = tagged16},
       {10, 0, 30, 0, 20, 0, 40, 0, 30, 0, 50, 0, 127, 255, 128, 0},
       {255, 0, 255, 30, 40, 50},
       {10, 20, 30, 30, 40, 50}},
      {"grey",
       {.channels = 2, .width = 2, .layers = layerInfo(-2)},
       {10, 20, 0, 255},
       {255, 0, 255, 20, 20, 20},
       {10, 10, 10, 20, 20, 20}},
      {"cmyk",
       {.channels = 5, .mode = 4, .layers = layerInfo(-1)},
       {255, 255, 255, 255, 5},
       {255, 0, 255},
       {255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes file = psd(c.header, c.data);
    DecodedPicture picture;
    ReadError error = ReadError::corrupt;
    ASSERT_TRUE(readPsd(file, picture, error, true));
    EXPECT_EQ(picture.pixels, c.expected);
    kPsd.expectPixels(file, picture.width, 1, c.plain);
  }
}

TEST(PsdReader, SixteenBitSamplesKeepTheirHighByte) {
  const Header h{.channels = 3, .depth = 16, .mode = 3};
  kPsd.expectPixels(psd(h, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}), 1, 1, {0x12, 0xAB, 0xFF});
}

TEST(PsdReader, PackBitsRowsAreClippedAndMustBeFull) {
  const Header grey{.width = 3, .compression = 1};
  // One row: count table (big-endian 6), then a literal of five bytes clipped to three.
  kPsd.expectPixels(psd(grey, {0, 6, 4, 10, 20, 30, 40, 50}), 3, 1,
                    {10, 10, 10, 20, 20, 20, 30, 30, 30});
  // A no-op (-128), a run of two (-1), a literal of one.
  kPsd.expectPixels(psd(grey, {0, 5, 0x80, 0xFF, 7, 0, 9}), 3, 1, {7, 7, 7, 7, 7, 7, 9, 9, 9});
  // Runs crossing the row end are clipped too.
  kPsd.expectPixels(psd(grey, {0, 2, 0xF0, 1}), 3, 1, Bytes(9, 1));
  // A row that ends short.
  kPsd.expectFailure(psd(grey, {0, 2, 0, 7}), ReadError::corrupt);
  kPsd.expectFailure(psd(grey, {0, 3, 0, 7, 0xFF}), ReadError::corrupt);
  // Counts that promise more than the file holds.
  kPsd.expectFailure(psd(grey, {0x40, 0, 0xFE, 1}), ReadError::truncated);
  // Counts too small for the row: refused before the picture is allocated.
  const Header wide{.width = 16000, .height = 16000, .compression = 1};
  Bytes counts;
  for (int y = 0; y < 16000; ++y) counts.insert(counts.end(), {0, 2});
  kPsd.expectFailure(psd(wide, counts), ReadError::corrupt);
  // A count table cut short.
  kPsd.expectFailure(psd({.height = 2, .compression = 1}, {0, 2}), ReadError::truncated);
}

TEST(PsdReader, RefusesVariantsItDoesNotRead) {
  const Bytes pad(64, 0);
  kPsd.expectFailure(kFixtures.file("refused_psb.psd"), ReadError::unsupported);
  kPsd.expectFailure(psd({.version = 2}, pad), ReadError::unsupported);  // PSB
  kPsd.expectFailure(psd({.channels = 3, .depth = 32, .mode = 3}, pad), ReadError::unsupported);
  kPsd.expectFailure(psd({.depth = 16, .mode = 2, .modeData = Bytes(768, 0)}, pad),
                     ReadError::unsupported);
  kPsd.expectFailure(psd({.depth = 8, .mode = 0}, pad), ReadError::unsupported);
  kPsd.expectFailure(psd({.depth = 1, .mode = 1}, pad), ReadError::unsupported);
  kPsd.expectFailure(psd({.channels = 3, .mode = 7}, pad), ReadError::unsupported);  // multichannel
  kPsd.expectFailure(psd({.channels = 3, .mode = 9}, pad), ReadError::unsupported);  // Lab
  kPsd.expectFailure(psd({.compression = 2}, pad), ReadError::unsupported);          // zip
  kPsd.expectFailure(psd({.compression = 3}, pad), ReadError::unsupported);
}

TEST(PsdReader, HostileHeadersFail) {
  const Bytes pad(64, 0);
  kPsd.expectFailure(psd({.channels = 2, .mode = 3}, pad), ReadError::corrupt);
  kPsd.expectFailure(psd({.channels = 0}, pad), ReadError::corrupt);
  kPsd.expectFailure(psd({.channels = 57}, pad), ReadError::corrupt);
  kPsd.expectFailure(psd({.mode = 2, .modeData = Bytes(767, 0)}, pad), ReadError::corrupt);
  kPsd.expectFailure(psd({.width = 0}, pad), ReadError::corrupt);
  kPsd.expectFailure(psd({.height = 0}, pad), ReadError::corrupt);
  kPsd.expectFailure(psd({.width = 100000, .height = 100000}, pad), ReadError::tooLarge);
  kPsd.expectFailure(psd({.width = 0xFFFFFFFF, .height = 0xFFFFFFFF}, pad), ReadError::tooLarge);
  kPsd.expectFailure(psd({.width = 10000, .height = 10000}, pad), ReadError::truncated);
  Bytes signature = psd({}, pad);
  signature[3] = 'B';
  kPsd.expectFailure(signature, ReadError::corrupt);
  // A section length far beyond the end.
  Bytes section = psd({}, pad);
  section[26] = 0x7F;
  kPsd.expectFailure(section, ReadError::truncated);
}

TEST(PsdReader, DimensionsAndTheSizeOfARefusedFile) {
  const Bytes file = kFixtures.file("refused_psb.psd");
  Dimensions dims;
  EXPECT_FALSE(psdDimensions(Bytes(file.begin(), file.begin() + 21), dims));
  ASSERT_TRUE(psdDimensions(Bytes(file.begin(), file.begin() + 22), dims));
  EXPECT_EQ(dims.width, 21u);
  EXPECT_EQ(dims.height, 6u);
  const ReadOutcome o = kPsd.read(file);
  EXPECT_EQ(o.picture.width, 21u);
  EXPECT_EQ(o.picture.height, 6u);
}

}  // namespace
}  // namespace kolamo
