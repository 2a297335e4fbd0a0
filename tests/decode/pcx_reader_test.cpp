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
  uint8_t version = 5;
  uint8_t encoding = 1;
  uint8_t bits = 8;
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint8_t planes = 1;
  uint16_t bytesPerLine = 2;
  Bytes palette16 = Bytes(48, 0);
};

// The 128-byte header followed by `data`.
Bytes pcx(const Header& h, const Bytes& data) {
  Bytes b = {0x0A, h.version, h.encoding, h.bits};
  for (uint16_t v : {h.xMin, h.yMin, h.xMax, h.yMax, uint16_t{72}, uint16_t{72}}) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  b.insert(b.end(), h.palette16.begin(), h.palette16.end());
  b.push_back(0);
  b.push_back(h.planes);
  b.push_back(static_cast<uint8_t>(h.bytesPerLine));
  b.push_back(static_cast<uint8_t>(h.bytesPerLine >> 8));
  b.resize(128, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

const FixtureFolder kFixtures{"formats"};
const ReaderUnderTest kPcx{readPcx};

TEST(PcxReader, DecodesTheFixtures) {
  // pcx_1 (version 2, 1 bit) and pcx_grey (8 bits, grey palette at the end) are Pillow's; the
  // others ImageMagick's: 3 planes, 4 planes, 8 bits with the end palette.
  for (const char* name :
       {"pcx_24", "pcx_32", "pcx_8", "pcx_8_12", "pcx_bilevel", "pcx_1", "pcx_grey"}) {
    SCOPED_TRACE(name);
    const Bytes file = kFixtures.file(std::string(name) + ".pcx");
    const Ppm expected = kFixtures.ppm(std::string(name) + ".ppm");
    ASSERT_EQ(expected.pixels.size(), size_t{21} * 6 * 3);
    kPcx.expectPixels(file, 21, 6, expected.pixels);
    Dimensions dims;
    ASSERT_TRUE(pcxDimensions(file, dims));
    EXPECT_EQ(dims.width, 21u);
    EXPECT_EQ(dims.height, 6u);
  }
}

TEST(PcxReader, SixteenColoursFromFourBitPlanesAndTheHeaderPalette) {
  Header h{.version = 2, .bits = 1, .xMin = 5, .yMin = 2, .xMax = 8, .yMax = 3, .planes = 4};
  for (int i = 0; i < 16; ++i) {
    h.palette16[3 * i] = static_cast<uint8_t>(16 * i);
    h.palette16[3 * i + 1] = static_cast<uint8_t>(255 - 16 * i);
    h.palette16[3 * i + 2] = static_cast<uint8_t>(i);
  }
  // Each scan line is four planes of two bytes; plane p holds bit p of each pixel's index.
  const Bytes data = {
      0x50, 0x00, 0x30, 0x00, 0x50, 0x00, 0x30, 0x00,        // indices 0 5 10 15
      0x80, 0xC1, 0x00, 0x40, 0x00, 0x20, 0x00, 0x10, 0x00,  // 1 2 4 8; one byte as a run
  };
  Bytes rgb;
  for (int i : {0, 5, 10, 15, 1, 2, 4, 8}) {
    rgb.insert(rgb.end(), {static_cast<uint8_t>(16 * i), static_cast<uint8_t>(255 - 16 * i),
                           static_cast<uint8_t>(i)});
  }
  kPcx.expectPixels(pcx(h, data), 4, 2, rgb);
}

TEST(PcxReader, PackedTwoAndFourBitPixelsTakeTheHeaderPalette) {
  Header h{.version = 5, .xMax = 4, .yMax = 1, .planes = 1, .bytesPerLine = 2};
  for (int i = 0; i < 16; ++i) {
    h.palette16[3 * i] = static_cast<uint8_t>(10 * i + 1);
    h.palette16[3 * i + 1] = static_cast<uint8_t>(200 - 10 * i);
    h.palette16[3 * i + 2] = static_cast<uint8_t>(i * i);
  }
  struct Case {
    uint8_t bits;
    uint16_t bytesPerLine;
    Bytes data;  // two scan lines of five pixels, left pixel in the high bits
    std::vector<int> indices;
  };
  const Case cases[] = {
      // 2 bits: 0 1 2 3 | 2 and padding; 3 3 0 1 | 2, its 0xF1 byte escaped as a run of one.
      {2, 2, {0x1B, 0x80, 0xC1, 0xF1, 0x80}, {0, 1, 2, 3, 2, 3, 3, 0, 1, 2}},
      // 4 bits: 0 15 | 7 8 | 9 and padding; 15 7 | 3 4 | 5, the 0xF7 byte escaped.
      {4, 3, {0x0F, 0x78, 0x90, 0xC1, 0xF7, 0x34, 0x50}, {0, 15, 7, 8, 9, 15, 7, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bits));
    Header ch = h;
    ch.bits = c.bits;
    ch.bytesPerLine = c.bytesPerLine;
    Bytes rgb;
    for (int i : c.indices) {
      rgb.insert(rgb.end(), h.palette16.begin() + 3 * i, h.palette16.begin() + 3 * i + 3);
    }
    kPcx.expectPixels(pcx(ch, c.data), 5, 2, rgb);
    // A scan line too short for its pixels is refused.
    ch.bytesPerLine = static_cast<uint16_t>(c.bits == 2 ? 1 : 2);
    kPcx.expectFailure(pcx(ch, Bytes(64, 0)), ReadError::corrupt);
  }
}

TEST(PcxReader, MonoIsBlackAndWhiteWhateverTheHeaderPalette) {
  Bytes file = kFixtures.file("pcx_1.pcx");
  for (int i = 16; i < 22; ++i) file[i] = 0x80;
  kPcx.expectPixels(file, 21, 6, kFixtures.ppm("pcx_1.ppm").pixels);
}

TEST(PcxReader, AcceptsTheVersionsOfTheFormat) {
  const Bytes file = kFixtures.file("pcx_24.pcx");
  const Bytes expected = kFixtures.ppm("pcx_24.ppm").pixels;
  for (uint8_t version : {0, 2, 3, 5}) {
    Bytes f = file;
    f[1] = version;
    kPcx.expectPixels(f, 21, 6, expected);
  }
  for (uint8_t version : {1, 4, 6, 0x0A}) {
    Bytes f = file;
    f[1] = version;
    kPcx.expectFailure(f, ReadError::unsupported);
  }
}

TEST(PcxReader, EightBitsWithoutTheEndPaletteAreGrey) {
  // Two scan lines of two bytes, unencoded.
  kPcx.expectPixels(pcx({.encoding = 0, .xMax = 1, .yMax = 1}, {10, 200, 0, 255}), 2, 2,
                    {10, 10, 10, 200, 200, 200, 0, 0, 0, 255, 255, 255});
  // Cut just before the palette mark, ImageMagick's file still holds all its scan lines.
  const Bytes file = kFixtures.file("pcx_8.pcx");
  const ReadOutcome o = kPcx.read(Bytes(file.begin(), file.end() - 769));
  ASSERT_TRUE(o.ok);
  for (size_t i = 0; i < o.picture.pixels.size(); i += 3) {
    ASSERT_EQ(o.picture.pixels[i], o.picture.pixels[i + 1]);
    ASSERT_EQ(o.picture.pixels[i], o.picture.pixels[i + 2]);
  }
}

TEST(PcxReader, RunsMayCrossScanLines) {
  // One run of four covers both scan lines of a 2 x 2 picture.
  kPcx.expectPixels(pcx({.xMax = 1, .yMax = 1}, {0xC4, 7}), 2, 2, Bytes(12, 7));
  // Zero-length runs are skipped.
  kPcx.expectPixels(pcx({.xMax = 1, .yMax = 0}, {0xC0, 9, 3, 4}), 2, 1, {3, 3, 3, 4, 4, 4});
}

TEST(PcxReader, LongLinesMixLiteralsRunsAndEscapes) {
  // Three grey lines of 100: literal stretches, escaped single bytes of 0xC0 and more, runs of
  // up to 63, and a run carried from the end of one line into the next.
  Bytes values;
  for (int i = 0; i < 300; ++i) {
    const int block = i / 10;
    values.push_back(static_cast<uint8_t>(block % 3 == 0 ? 200 + block : block % 3 == 1 ? i : 7));
  }
  Bytes data;
  for (size_t i = 0; i < values.size();) {
    size_t run = 1;
    while (i + run < values.size() && run < 63 && values[i + run] == values[i]) ++run;
    if (run > 1 || values[i] >= 0xC0) data.push_back(static_cast<uint8_t>(0xC0 | run));
    data.push_back(values[i]);
    i += run;
  }
  Bytes rgb;
  for (uint8_t v : values) rgb.insert(rgb.end(), 3, v);
  kPcx.expectPixels(pcx({.xMax = 99, .yMax = 2, .bytesPerLine = 100}, data), 100, 3, rgb);
  // Every cut of that stream fails.
  for (size_t size = 0; size < data.size(); ++size) {
    const Bytes cut(data.begin(), data.begin() + static_cast<ptrdiff_t>(size));
    ASSERT_FALSE(kPcx.read(pcx({.xMax = 99, .yMax = 2, .bytesPerLine = 100}, cut)).ok) << size;
  }
}

TEST(PcxReader, RefusesVariantsItDoesNotRead) {
  const Bytes pad(64, 0);
  kPcx.expectFailure(pcx({.encoding = 2}, pad), ReadError::unsupported);
  kPcx.expectFailure(pcx({.bits = 4, .planes = 2}, pad), ReadError::unsupported);
  kPcx.expectFailure(pcx({.bits = 2, .planes = 4}, pad), ReadError::unsupported);
  kPcx.expectFailure(pcx({.bits = 3}, pad), ReadError::unsupported);
  kPcx.expectFailure(pcx({.planes = 2}, pad), ReadError::unsupported);
  kPcx.expectFailure(pcx({.bits = 1, .planes = 5}, pad), ReadError::unsupported);
  kPcx.expectFailure(pcx({.bits = 1, .planes = 0}, pad), ReadError::unsupported);
  Bytes maker = pcx({}, pad);
  maker[0] = 0x0B;
  kPcx.expectFailure(maker, ReadError::corrupt);
}

TEST(PcxReader, HostileHeadersFailBeforeAllocating) {
  const Bytes pad(64, 0);
  kPcx.expectFailure(pcx({.xMin = 3, .xMax = 2}, pad), ReadError::corrupt);
  kPcx.expectFailure(pcx({.yMin = 3, .yMax = 2}, pad), ReadError::corrupt);
  kPcx.expectFailure(pcx({.xMax = 2, .bytesPerLine = 2}, pad),
                     ReadError::corrupt);  // 3 pixels in 2 bytes
  kPcx.expectFailure(pcx({.bits = 1, .xMax = 16, .bytesPerLine = 2}, pad), ReadError::corrupt);
  kPcx.expectFailure(pcx({.xMax = 65534, .yMax = 65535, .bytesPerLine = 65535}, pad),
                     ReadError::tooLarge);
  // Within the cap, but a 64-byte stream cannot hold 200 million bytes.
  kPcx.expectFailure(pcx({.xMax = 59999, .yMax = 3999, .bytesPerLine = 60000}, pad),
                     ReadError::truncated);
  kPcx.expectFailure(pcx({.encoding = 0, .xMax = 99, .yMax = 1, .bytesPerLine = 100}, pad),
                     ReadError::truncated);
}

TEST(PcxReader, DimensionsComeFromTheWindow) {
  Dimensions dims;
  ASSERT_TRUE(pcxDimensions(pcx({.xMin = 10, .yMin = 20, .xMax = 13, .yMax = 20}, {}), dims));
  EXPECT_EQ(dims.width, 4u);
  EXPECT_EQ(dims.height, 1u);
  const Bytes file = kFixtures.file("pcx_24.pcx");
  EXPECT_FALSE(pcxDimensions(Bytes(file.begin(), file.begin() + 11), dims));
  EXPECT_TRUE(pcxDimensions(Bytes(file.begin(), file.begin() + 12), dims));
  EXPECT_FALSE(pcxDimensions(pcx({.xMin = 2, .xMax = 1}, {}), dims));
}

}  // namespace
}  // namespace kolamo
