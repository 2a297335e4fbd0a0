#include "decode/png_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "decode/read_error.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

const FixtureFolder kFixtures{"decode"};

struct Case {
  const char* file;
  bool pinkAlpha;
  const char* expectedPpm;
};

TEST(PngReader, DeliversTheExpectedPixelsForEveryColourType) {
  const Case cases[] = {
      {"rgb8.png", false, "rgb8.png.ppm"},  // has gAMA and cHRM: no gamma correction
      {"rgb8.png", true, "rgb8.png.ppm"},   // no transparency: pinkalpha changes nothing
      {"interlaced.png", false, "interlaced.png.ppm"},
      {"rgba8.png", false, "rgba8.png.ppm"},
      {"rgba8.png", true, "rgba8.png.pink.ppm"},
      {"rgba8_bkgd_red.png", false, "rgba8_bkgd_red.png.ppm"},
      {"rgba8_bkgd_red.png", true, "rgba8_bkgd_red.png.pink.ppm"},
      {"palette_trns.png", false, "palette_trns.png.ppm"},
      {"palette_trns.png", true, "palette_trns.png.pink.ppm"},
      {"palette_trns_bkgd.png", false, "palette_trns_bkgd.png.ppm"},
      {"grey1.png", false, "grey1.png.ppm"},
      {"grey2.png", false, "grey2.png.ppm"},
      {"grey4.png", false, "grey4.png.ppm"},
      {"grey8.png", false, "grey8.png.ppm"},
      {"grey16.png", false, "grey16.png.ppm"},
      {"rgb16.png", false, "rgb16.png.ppm"},
      {"greya8.png", false, "greya8.png.ppm"},
      {"greya8.png", true, "greya8.png.pink.ppm"},
      {"greya8_bkgd.png", false, "greya8_bkgd.png.ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.pinkAlpha ? " pinkalpha" : ""));
    const Ppm want = kFixtures.ppm(c.expectedPpm);
    const Bytes file = kFixtures.file(c.file);
    ASSERT_FALSE(file.empty());
    DecodedPicture picture;
    ReadError error = static_cast<ReadError>(-1);  // no code: the reader must set one
    ASSERT_TRUE(readPng(file, c.pinkAlpha, picture, error));
    EXPECT_EQ(error, ReadError::none);
    EXPECT_EQ(picture.width, want.width);
    EXPECT_EQ(picture.height, want.height);
    EXPECT_EQ(picture.pixels, want.pixels);
  }
}

// rgba8.png, top row: red alpha 0, green alpha 127, blue alpha 128, white alpha 255.
TEST(PngReader, AlphaThresholdAndBlendOnTheTopRow) {
  const Bytes file = kFixtures.file("rgba8.png");
  DecodedPicture over, pink;
  ReadError error = ReadError::none;
  ASSERT_TRUE(readPng(file, false, over, error));
  ASSERT_TRUE(readPng(file, true, pink, error));
  const Bytes overRow(over.pixels.begin(), over.pixels.begin() + 12);
  const Bytes pinkRow(pink.pixels.begin(), pink.pixels.begin() + 12);
  EXPECT_EQ(overRow, (Bytes{0, 0, 0, 0, 127, 0, 0, 0, 128, 255, 255, 255}));
  EXPECT_EQ(pinkRow, (Bytes{255, 0, 255, 255, 0, 255, 0, 0, 255, 255, 255, 255}));

  DecodedPicture red;
  ASSERT_TRUE(readPng(kFixtures.file("rgba8_bkgd_red.png"), false, red, error));
  EXPECT_EQ(Bytes(red.pixels.begin(), red.pixels.begin() + 3), (Bytes{255, 0, 0}));
}

// Where each chunk of a PNG file starts, by type (the last one of a type).
std::map<std::string, size_t> chunkStarts(const Bytes& png) {
  std::map<std::string, size_t> at;
  for (size_t i = 8; i + 8 <= png.size();) {
    const size_t length =
        (size_t{png[i]} << 24) | (png[i + 1] << 16) | (png[i + 2] << 8) | png[i + 3];
    at[std::string(png.begin() + i + 4, png.begin() + i + 8)] = i;
    i += length + 12;
  }
  return at;
}

TEST(PngReader, EveryTruncationBeforeTheLastRowFails) {
  const Bytes file = kFixtures.file("rgb8.png");
  const Ppm want = kFixtures.ppm("rgb8.png.ppm");
  constexpr size_t kHeaderEnd = 8 + 25;  // signature, then IHDR with length, type and CRC
  const std::map<std::string, size_t> at = chunkStarts(file);
  // The zlib stream ends with its 4-byte checksum, the IDAT chunk with its CRC: the last row
  // comes out before either.
  const size_t idatData = at.at("IDAT") + 8;
  const size_t streamEnd = at.at("IEND") - 4;
  bool complete = false;
  for (size_t n = 0; n <= file.size(); ++n) {
    SCOPED_TRACE(n);
    DecodedPicture picture;
    picture.width = 77;
    ReadError error = ReadError::none;
    const bool ok = readPng(std::span<const uint8_t>(file.data(), n), false, picture, error);
    if (ok && !complete) {
      complete = true;
      EXPECT_GT(n, idatData + 2);  // not before the pixels' data
      EXPECT_LE(n, streamEnd - 4);
    }
    EXPECT_EQ(ok, complete);  // once complete, every longer cut reads too
    EXPECT_EQ(picture.width, n >= kHeaderEnd ? 4u : 77u);
    if (ok) {
      EXPECT_EQ(picture.pixels, want.pixels);
    } else {
      EXPECT_TRUE(picture.pixels.empty());
      EXPECT_NE(error, ReadError::none);
    }
  }
  EXPECT_TRUE(complete);
}

TEST(PngReader, ACompletePictureNeedsNoIendAndSurvivesBadAncillaryCrcs) {
  const Bytes file = kFixtures.file("rgb8.png");
  const Ppm want = kFixtures.ppm("rgb8.png.ppm");
  const std::map<std::string, size_t> at = chunkStarts(file);
  ASSERT_TRUE(at.count("gAMA") && at.count("IDAT") && at.count("IEND"));
  // The CRC of a chunk sits in its last four bytes, just before the next chunk.
  const auto crcOf = [&](const std::string& type) {
    size_t next = file.size();
    for (const auto& [name, start] : at) {
      if (start > at.at(type)) next = std::min(next, start);
    }
    return next - 1;
  };
  Bytes noIend(file.begin(), file.begin() + static_cast<long>(at.at("IEND")));
  Bytes cutIdatCrc(file.begin(), file.begin() + static_cast<long>(at.at("IEND")) - 2);
  Bytes badGama = file;
  badGama[crcOf("gAMA")] ^= 0x55;
  Bytes badTrailer = noIend;  // an ancillary chunk after the image with a wrong CRC, then IEND
  appendPngChunk(badTrailer, "tEXt", {'a', 0, 'b'});
  badTrailer.back() ^= 0x55;
  appendPngChunk(badTrailer, "IEND", {});
  for (const Bytes* f : {&noIend, &cutIdatCrc, &badGama, &badTrailer}) {
    SCOPED_TRACE(f - &noIend);
    DecodedPicture picture;
    ReadError error = static_cast<ReadError>(-1);  // no code: the reader must set one
    ASSERT_TRUE(readPng(*f, false, picture, error));
    EXPECT_EQ(error, ReadError::none);
    EXPECT_EQ(picture.pixels, want.pixels);
  }
  // A bad CRC on a critical chunk still fails the read, before and after the image data.
  Bytes badIdat = file, badIend = file;
  badIdat[crcOf("IDAT")] ^= 0x55;
  badIend[file.size() - 1] ^= 0x55;
  for (const Bytes* f : {&badIdat, &badIend}) {
    DecodedPicture picture;
    ReadError error = ReadError::none;
    EXPECT_FALSE(readPng(*f, false, picture, error));
    EXPECT_EQ(error, ReadError::library);
    EXPECT_TRUE(picture.pixels.empty());
  }
}

TEST(PngReader, RefusesPicturesBeyondThePixelCapBeforeReadingPixels) {
  // 20000 x 20000 is beyond kMaxPicturePixels while each side is within libpng's limits.
  Bytes png = pngHeader(20000, 20000);
  appendPngChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  appendPngChunk(png, "IEND", {});
  DecodedPicture picture;
  ReadError error = ReadError::none;
  EXPECT_FALSE(readPng(png, false, picture, error));
  EXPECT_EQ(error, ReadError::tooLarge);
  EXPECT_EQ(picture.width, 20000u);
  EXPECT_EQ(picture.height, 20000u);
  EXPECT_TRUE(picture.pixels.empty());
}

TEST(PngReader, DamagedFilesFailQuietly) {
  Bytes badCrc = kFixtures.file("rgb8.png");
  badCrc[8 + 25 - 1] ^= 0xFF;  // IHDR's CRC
  Bytes zeroWidth = pngHeader(0, 3);
  Bytes badData = pngHeader(2, 2);
  appendPngChunk(badData, "IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF});
  appendPngChunk(badData, "IEND", {});
  for (const Bytes& file : {badCrc, zeroWidth, badData}) {
    DecodedPicture picture;
    ReadError error = ReadError::none;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readPng(file, false, picture, error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error, ReadError::library);
    EXPECT_TRUE(picture.pixels.empty());
  }
}

TEST(PngDimensions, ReadsIhdrOnly) {
  Dimensions size;
  const Bytes header = pngHeader(300, 200);
  ASSERT_TRUE(pngDimensions(header, size));
  EXPECT_EQ(size.width, 300u);
  EXPECT_EQ(size.height, 200u);
  ASSERT_TRUE(pngDimensions(kFixtures.file("grey1.png"), size));
  EXPECT_EQ(size.width, 8u);
  EXPECT_EQ(size.height, 2u);

  Dimensions untouched{5, 6};
  EXPECT_FALSE(pngDimensions(std::span(header.data(), 23), untouched));
  Bytes notPng = header;
  notPng[1] = 'Q';
  EXPECT_FALSE(pngDimensions(notPng, untouched));
  EXPECT_EQ(untouched.width, 5u);
}

}  // namespace
}  // namespace kolamo
