#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "decode/format_readers.h"
#include "decode/read_error.h"
#include "support/buffer_bytes.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

struct Info {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  uint32_t headerSize = 40;
};

// A BMP with a 40-byte (or longer, zero-padded) information header, then `tables` (masks or
// palette), then the pixel data.
Bytes bmp(const Info& info, const Bytes& tables, const Bytes& data) {
  Bytes b = {'B', 'M'};
  const uint32_t offset = 14 + info.headerSize + static_cast<uint32_t>(tables.size());
  appendLe(b, offset + static_cast<uint32_t>(data.size()), 4);
  appendLe(b, 0, 4);
  appendLe(b, offset, 4);
  appendLe(b, info.headerSize, 4);
  appendLe(b, static_cast<uint32_t>(info.width), 4);
  appendLe(b, static_cast<uint32_t>(info.height), 4);
  appendLe(b, 1, 2);
  appendLe(b, info.bits, 2);
  appendLe(b, info.compression, 4);
  appendLe(b, static_cast<uint32_t>(data.size()), 4);
  appendLe(b, 2835, 4);
  appendLe(b, 2835, 4);
  appendLe(b, info.coloursUsed, 4);
  appendLe(b, 0, 4);
  b.resize(14 + info.headerSize, 0);
  b.insert(b.end(), tables.begin(), tables.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

const FixtureFolder kFixtures{"formats"};
// The reader as it runs without pinkalpha.
const ReaderUnderTest kBmp{[](std::span<const uint8_t> file, DecodedPicture& out,
                              ReadError& error) { return readBmp(file, out, error); }};

TEST(BmpReader, DecodesEveryImageMagickVariant) {
  for (const char* name : {"bmp_24", "bmp_32", "bmp_8", "bmp_4", "bmp_1", "bmp_rle8", "bmp_rle8_12",
                           "bmp_os2_24", "bmp_os2_8", "bmp_os2_1"}) {
    SCOPED_TRACE(name);
    const Bytes file = kFixtures.file(std::string(name) + ".bmp");
    const Ppm expected = kFixtures.ppm(std::string(name) + ".ppm");
    ASSERT_EQ(expected.pixels.size(), size_t{21} * 6 * 3);
    kBmp.expectPixels(file, expected.width, expected.height, expected.pixels);
    Dimensions dims;
    ASSERT_TRUE(bmpDimensions(file, dims));
    EXPECT_EQ(dims.width, 21u);
    EXPECT_EQ(dims.height, 6u);
  }
}

TEST(BmpReader, RefusesTheLongerInformationHeadersButReportsTheirSize) {
  for (const Bytes& file :
       {kFixtures.file("refused_v5.bmp"), bmp({.headerSize = 108}, {}, {0, 0, 0, 0})}) {
    const ReadOutcome o = kBmp.read(file);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, ReadError::unsupported);
    EXPECT_FALSE(o.picture.hasPixels());
    Dimensions dims;
    EXPECT_TRUE(bmpDimensions(file, dims));
    EXPECT_EQ(o.picture.width, dims.width);
    EXPECT_EQ(o.picture.height, dims.height);
  }
}

TEST(BmpReader, SixteenBitWithoutMasksIsFiveFiveFiveScaledDown) {
  // One row of three pixels, 6 bytes padded to 8: 0x7C00 red 31, 0x0001 blue 1, 0x03C0 green 30.
  const Bytes data = {0x00, 0x7C, 0x01, 0x00, 0xC0, 0x03, 0, 0};
  // 31 -> 255, 1 -> 255 / 31 = 8, 30 -> 7650 / 31 = 246 (rounding would give 247).
  kBmp.expectPixels(bmp({.width = 3, .height = 1, .bits = 16}, {}, data), 3, 1,
                    {255, 0, 0, 0, 0, 8, 0, 246, 0});
}

TEST(BmpReader, SixteenBitFieldsAreScaledPerMaskAndRowsFlipped) {
  const Bytes masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};  // 5-6-5
  // Bottom row first: 0x0021 (green 1, blue 1), 0xFFFF; then the top row: 0xF800, 0x07E0.
  const Bytes data = {0x21, 0x00, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07};
  kBmp.expectPixels(bmp({.width = 2, .height = 2, .bits = 16, .compression = 3}, masks, data), 2, 2,
                    {255, 0, 0, 0, 255, 0,  // top row
                     0, 4, 8, 255, 255, 255});
}

TEST(BmpReader, ThirtyTwoBitFieldsOfTenBitsEach) {
  // Red 0x3FF00000, green 0x000FFC00, blue 0x000003FF.
  const Bytes masks = {0, 0, 0xF0, 0x3F, 0, 0xFC, 0x0F, 0, 0xFF, 0x03, 0, 0};
  // Red 1023 with blue 512, then green 1023.
  const Bytes data = {0x00, 0x02, 0xF0, 0x3F, 0x00, 0xFC, 0x0F, 0x00};
  // 512 * 255 / 1023 = 127.
  kBmp.expectPixels(bmp({.width = 2, .height = 1, .bits = 32, .compression = 3}, masks, data), 2, 1,
                    {255, 0, 127, 0, 255, 0});
}

TEST(BmpReader, NegativeHeightMeansTopDown) {
  // Two rows of two BGR pixels, 6 bytes padded to 8, the top row first.
  const Bytes data = {1, 2, 3, 4,  5,  6,  0, 0,   // top: (3,2,1) (6,5,4)
                      7, 8, 9, 10, 11, 12, 0, 0};  // bottom: (9,8,7) (12,11,10)
  kBmp.expectPixels(bmp({.width = 2, .height = -2}, {}, data), 2, 2,
                    {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10});
}

TEST(BmpReader, IndicesBeyondThePaletteAreBlack) {
  const Bytes palette = {10, 20, 30, 0, 40, 50, 60, 0};  // two BGR0 entries
  const Bytes data = {0, 1, 2, 255};
  const Bytes expected = {30, 20, 10, 60, 50, 40, 0, 0, 0, 0, 0, 0};
  kBmp.expectPixels(bmp({.width = 4, .height = 1, .bits = 8, .coloursUsed = 2}, palette, data), 4,
                    1, expected);
  // No colour count: the palette ends where the pixel data begins.
  kBmp.expectPixels(bmp({.width = 4, .height = 1, .bits = 8}, palette, data), 4, 1, expected);
  // A data offset into the headers: the data follows the palette.
  Bytes early = bmp({.width = 4, .height = 1, .bits = 8, .coloursUsed = 2}, palette, data);
  early[10] = 20;
  kBmp.expectPixels(early, 4, 1, expected);
}

// Palette index i is (i, 2i, 3i) for the run-length tests.
Bytes rampPalette(int entries) {
  Bytes p;
  for (int i = 0; i < entries; ++i) {
    p.insert(p.end(), {static_cast<uint8_t>(3 * i), static_cast<uint8_t>(2 * i),
                       static_cast<uint8_t>(i), 0});
  }
  return p;
}

Bytes rampPixels(const std::vector<int>& indices) {
  Bytes out;
  for (int i : indices) {
    out.insert(out.end(),
               {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i)});
  }
  return out;
}

TEST(BmpReader, Rle8RunsAbsoluteBlocksDeltasAndLineEnds) {
  const Bytes data = {
      0x02, 0x05,                    // bottom row: two of index 5
      0x00, 0x03, 7,    8,    9, 0,  // absolute: 7 8 9, padded to a word
      0x00, 0x00,                    // end of line: row 1
      0x00, 0x02, 0x01, 0x01,        // delta right 1, up 1: row 2, x 1
      0x03, 0x04,                    // three of index 4
      0x00, 0x01,                    // end of picture
  };
  // Rows from the top: row 2, row 1 (untouched: black), row 0.
  kBmp.expectPixels(bmp({.width = 5, .height = 3, .bits = 8, .compression = 1, .coloursUsed = 16},
                        rampPalette(16), data),
                    5, 3, rampPixels({0, 4, 4, 4, 0, 0, 0, 0, 0, 0, 5, 5, 7, 8, 9}));
  // Palette index 0 is black, so the skipped pixels read as black either way; check with a
  // palette whose index 0 is not.
  Bytes palette = rampPalette(16);
  palette[0] = palette[1] = palette[2] = 200;
  const ReadOutcome o = kBmp.read(bmp(
      {.width = 5, .height = 3, .bits = 8, .compression = 1, .coloursUsed = 16}, palette, data));
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.picture.pixels[0], 0);
  EXPECT_EQ(o.picture.pixels[3 * 5], 0);
  // Also when the picture's buffer held other pixels before: nothing of them shows through.
  DecodedPicture reused;
  reused.pixels = bufferOf(5 * 3 * 3, 0xEE);
  ReadError error = ReadError::none;
  ASSERT_TRUE(readBmp(bmp({.width = 5, .height = 3, .bits = 8, .compression = 1, .coloursUsed = 16},
                          rampPalette(16), data),
                      reused, error));
  EXPECT_EQ(reused.pixels, rampPixels({0, 4, 4, 4, 0, 0, 0, 0, 0, 0, 5, 5, 7, 8, 9}));
}

TEST(BmpReader, Rle4AlternatesTheNibblesOfARun) {
  const Bytes data = {
      0x05, 0x12,              // 1 2 1 2 1
      0x00, 0x00,              // end of line
      0x00, 0x03, 0x34, 0x50,  // absolute 3 4 5: two bytes, already a word
      0x02, 0x66,              // 6 6
      0x00, 0x01,              // end of picture
  };
  kBmp.expectPixels(
      bmp({.width = 5, .height = 2, .bits = 4, .compression = 2}, rampPalette(16), data), 5, 2,
      rampPixels({3, 4, 5, 6, 6, 1, 2, 1, 2, 1}));
}

TEST(BmpReader, RleOverrunsAreClippedAndStopped) {
  const Info info{.width = 3, .height = 2, .bits = 8, .compression = 1, .coloursUsed = 16};
  // A run of 200 on a row of 3, then an absolute block of 5 on the next row: both clipped.
  kBmp.expectPixels(bmp(info, rampPalette(16), {200, 1, 0, 0, 0, 5, 2, 3, 4, 5, 6, 0, 0, 1}), 3, 2,
                    rampPixels({2, 3, 4, 1, 1, 1}));
  // A delta far above the picture ends it with what was decoded.
  kBmp.expectPixels(bmp(info, rampPalette(16), {1, 9, 0, 2, 0, 200}), 3, 2,
                    rampPixels({0, 0, 0, 9, 0, 0}));
  // Line ends past the last row without an end mark: the picture is complete.
  kBmp.expectPixels(bmp(info, rampPalette(16), {3, 1, 0, 0, 3, 2, 0, 0, 0, 0, 0, 0}), 3, 2,
                    rampPixels({2, 2, 2, 1, 1, 1}));
  // The stream ends with rows missing.
  kBmp.expectFailure(bmp(info, rampPalette(16), {3, 1, 0, 0}), ReadError::truncated);
  kBmp.expectFailure(bmp(info, rampPalette(16), {3, 1, 0, 5, 1, 2}), ReadError::truncated);
}

TEST(BmpReader, RefusesVariantsItDoesNotRead) {
  const Bytes pad(64, 0);
  kBmp.expectFailure(bmp({.bits = 2}, {}, pad), ReadError::unsupported);
  kBmp.expectFailure(bmp({.bits = 64}, {}, pad), ReadError::unsupported);
  kBmp.expectFailure(bmp({.bits = 24, .compression = 4}, {}, pad),
                     ReadError::unsupported);  // JPEG inside
  kBmp.expectFailure(bmp({.bits = 24, .compression = 5}, {}, pad),
                     ReadError::unsupported);  // PNG inside
  kBmp.expectFailure(bmp({.bits = 32, .compression = 6}, {}, pad),
                     ReadError::unsupported);  // alpha bit fields
  kBmp.expectFailure(bmp({.bits = 4, .compression = 1}, {}, pad),
                     ReadError::unsupported);  // RLE8 on 4 bits
  kBmp.expectFailure(bmp({.bits = 24, .compression = 3}, {}, pad), ReadError::unsupported);
  kBmp.expectFailure(bmp({.height = -1, .bits = 8, .compression = 1, .coloursUsed = 16}, {}, pad),
                     ReadError::unsupported);
  kBmp.expectFailure(bmp({.headerSize = 64}, {}, pad), ReadError::unsupported);  // OS/2 2.x
  kBmp.expectFailure(bmp({.headerSize = 16}, {}, pad), ReadError::unsupported);
}

TEST(BmpReader, HostileSizesFailBeforeAllocating) {
  const Bytes pad(64, 0);
  kBmp.expectFailure(bmp({.width = 0}, {}, pad), ReadError::corrupt);
  kBmp.expectFailure(bmp({.width = -5}, {}, pad), ReadError::corrupt);
  kBmp.expectFailure(bmp({.height = 0}, {}, pad), ReadError::corrupt);
  kBmp.expectFailure(bmp({.height = INT_MIN}, {}, pad), ReadError::corrupt);
  kBmp.expectFailure(bmp({.width = 20000, .height = 20000}, {}, pad), ReadError::tooLarge);
  kBmp.expectFailure(bmp({.width = INT_MAX, .height = INT_MAX}, {}, pad), ReadError::tooLarge);
  kBmp.expectFailure(bmp({.width = INT_MAX, .height = -INT_MAX, .bits = 32}, {}, pad),
                     ReadError::tooLarge);
  // Within the cap but far more than the file holds.
  kBmp.expectFailure(bmp({.width = 10000, .height = 10000}, {}, pad), ReadError::truncated);
  // A palette that runs past the end of the file (the data offset gives no bound).
  Bytes shortPalette = bmp({.bits = 8}, {}, {0, 0, 0, 0});
  shortPalette[10] = 0;
  kBmp.expectFailure(shortPalette, ReadError::truncated);
  // Pixel data placed beyond the end.
  Bytes far = bmp({}, {}, {1, 2, 3, 0});
  far[10] = 0xFF;
  kBmp.expectFailure(far, ReadError::truncated);
}

TEST(BmpReader, FailureLeavesNoPixelsFromAnEarlierPicture) {
  DecodedPicture picture;
  ReadError error = ReadError::none;
  ASSERT_TRUE(readBmp(kFixtures.file("bmp_24.bmp"), picture, error));
  EXPECT_FALSE(readBmp(bmp({.bits = 2}, {}, Bytes(8, 0)), picture, error));
  EXPECT_FALSE(picture.hasPixels());
}

TEST(BmpReader, DimensionsNeedOnlyTheSizeFields) {
  const Bytes file = kFixtures.file("bmp_os2_24.bmp");
  Dimensions dims;
  EXPECT_FALSE(bmpDimensions(Bytes(file.begin(), file.begin() + 21), dims));
  ASSERT_TRUE(bmpDimensions(Bytes(file.begin(), file.begin() + 22), dims));
  EXPECT_EQ(dims.width, 21u);
  EXPECT_EQ(dims.height, 6u);
  EXPECT_FALSE(bmpDimensions(
      Bytes{'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
      dims));
  ASSERT_TRUE(bmpDimensions(bmp({.width = 3, .height = -4}, {}, {}), dims));
  EXPECT_EQ(dims.height, 4u);
}

}  // namespace
}  // namespace kolamo
