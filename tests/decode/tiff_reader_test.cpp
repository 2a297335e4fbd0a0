#include "decode/tiff_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/read_error.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

const FixtureFolder kFixtures{"decode"};

// A little-endian 8-bit grey TIFF with one uncompressed strip; with ifdLast the directory
// follows the pixels, as some writers place it.
Bytes greyTiff(uint32_t width, uint32_t height, const Bytes& pixels, bool ifdLast) {
  constexpr uint32_t kEntries = 9;
  constexpr uint32_t kIfdBytes = 2 + kEntries * 12 + 4;
  const uint32_t pixelAt = ifdLast ? 8 : 8 + kIfdBytes;
  const uint32_t ifdAt = ifdLast ? 8 + static_cast<uint32_t>(pixels.size() + 1) / 2 * 2 : 8;
  Bytes ifd;
  appendLe(ifd, kEntries, 2);
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t value) {
    appendLe(ifd, tag, 2);
    appendLe(ifd, type, 2);
    appendLe(ifd, 1, 4);
    appendLe(ifd, value, 4);  // little-endian: a SHORT value takes the first two bytes
  };
  entry(256, 4, width);
  entry(257, 4, height);
  entry(258, 3, 8);  // bits per sample
  entry(259, 3, 1);  // no compression
  entry(262, 3, 1);  // black is zero
  entry(273, 4, pixelAt);
  entry(277, 3, 1);       // samples per pixel
  entry(278, 4, height);  // rows per strip
  entry(279, 4, static_cast<uint32_t>(pixels.size()));
  appendLe(ifd, 0, 4);
  Bytes file = {'I', 'I', 42, 0};
  appendLe(file, ifdAt, 4);
  const Bytes& first = ifdLast ? pixels : ifd;
  const Bytes& second = ifdLast ? ifd : pixels;
  file.insert(file.end(), first.begin(), first.end());
  if (ifdLast && pixels.size() % 2) file.push_back(0);
  file.insert(file.end(), second.begin(), second.end());
  return file;
}

TEST(TiffReader, DecodesTheFirstImageOfEachFixture) {
  const struct {
    const char* file;
    uint32_t width, height;
    const char* reference = nullptr;  // the .ppm beside another file of the same picture
  } cases[] = {{"rgb.tif", 4, 3},
               {"multipage.tif", 4, 3},
               {"grey.tif", 4, 3},
               {"palette.tif", 4, 3},
               {"cmyk.tif", 16, 16},
               // 16 bits per ink, as ImageMagick writes CMYK from 16-bit sources.
               {"cmyk16.tif", 16, 16, "cmyk.tif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string reference = std::string(c.reference ? c.reference : c.file) + ".ppm";
    ASSERT_EQ(kFixtures.ppm(reference).pixels.size(), size_t{c.width} * c.height * 3);
    DecodedPicture picture;
    ReadError error = static_cast<ReadError>(-1);  // no code: the reader must set one
    ASSERT_TRUE(readTiff(kFixtures.file(c.file), picture, error));
    EXPECT_EQ(error, ReadError::none);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.pixels, kFixtures.ppm(reference).pixels);
    Dimensions size;
    ASSERT_TRUE(tiffDimensions(kFixtures.file(c.file), size));
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

// The layouts that go through libtiff's RGBA conversion; each .ppm is that conversion of the
// whole image (scripts/make-fixtures-tiff.sh).
constexpr const char* kConvertedLayouts[] = {
    "palette8.tif",
    "palette8_one_strip.tif",
    "palette4.tif",
    "palette8_tiled.tif",
    "palette4_tiled.tif",
    "rgb_tiled.tif",
    "rgb16_tiled.tif",
    "ycbcr_plain.tif",
    "ycbcr22.tif",  // 2 x 2 subsampled, the last strip half a block short
    "ycbcr42_tiled.tif",
    "ycbcr_jpeg.tif",
    "ycbcr_jpeg_tiled.tif",
    "ycbcr_jpeg_damaged.tif",  // half a strip of zeros: libjpeg fills in the rest
    "rgba_unassociated.tif",
    "rgba_associated.tif",
    "rgba16_unassociated.tif",
    "rgba16_associated_tiled.tif",
    "rgba_planes.tif",
    "rgba_planes_tiled.tif",
    "greya.tif",
    "grey2.tif",
    "bilevel_g4.tif",
    "grey16_tiled.tif",  // libtiff skips the clipped tiles' rows by a pixel count
    "cmyk_tiled.tif",
    "rgb16_planes_tiled.tif",
    "cielab.tif",
    "cielab16.tif",
    "ycbcr_planes.tif",
    "cmyk_planes.tif",
    "greya_planes.tif",
    "orient_topright.tif",
    "orient_bottomright.tif",
    "orient_bottomleft.tif",
    "orient_lefttop.tif",
    "orient_righttop.tif",
    "orient_rightbottom.tif",
    "orient_leftbottom.tif",
    "palette8_tiled_orient_bottomright.tif",
    "rgba_planes_tiled_orient_bottomleft.tif"};

// Converted in pieces of every shape: whole strips and tiles, several rows, one row, a row cut
// into columns, the smallest pieces there are.
TEST(TiffReader, ConvertsOtherLayoutsAsLibtiffConvertsTheWholeImage) {
  const FixtureFolder tiff{"tiff"};
  for (const char* name : kConvertedLayouts) {
    const Ppm reference = tiff.ppm(std::string(name) + ".ppm");
    ASSERT_EQ(reference.width, 37u) << name;
    // 0: the whole image at once, the way kept for another libtiff.
    for (size_t piece : {kTiffPiecePixels, size_t{1000}, size_t{100}, size_t{40}, size_t{7},
                         size_t{1}, size_t{0}}) {
      SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece) + " pixels");
      DecodedPicture picture;
      ReadError error = static_cast<ReadError>(-1);
      ASSERT_TRUE(readTiff(tiff.file(name), picture, error, piece));
      EXPECT_EQ(error, ReadError::none);
      EXPECT_EQ(picture.width, reference.width);
      EXPECT_EQ(picture.height, reference.height);
      EXPECT_EQ(picture.pixels, reference.pixels);
    }
  }
}

TEST(TiffReader, TiledFilesCutInsideATileFail) {
  const FixtureFolder tiff{"tiff"};
  for (const char* name : {"palette8_tiled_cut.tif", "palette8_tiled_cut_first.tif"}) {
    for (size_t piece : {kTiffPiecePixels, size_t{7}, size_t{0}}) {
      SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece) + " pixels");
      DecodedPicture picture;
      ReadError error = ReadError::none;
      EXPECT_FALSE(readTiff(tiff.file(name), picture, error, piece));
      EXPECT_EQ(error, ReadError::library);
      EXPECT_EQ(picture.width, 37u);
      EXPECT_FALSE(picture.hasPixels());
    }
  }
}

TEST(TiffReader, ReadsADirectoryPlacedAfterThePixels) {
  Bytes grey(300 * 200);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 300 + i / 300);
  DecodedPicture picture;
  ReadError error = ReadError::none;
  ASSERT_TRUE(readTiff(greyTiff(300, 200, grey, true), picture, error));
  ASSERT_EQ(picture.pixels.size(), grey.size() * 3);
  for (size_t i : {size_t{0}, size_t{1}, size_t{299}, size_t{300}, grey.size() - 1}) {
    EXPECT_EQ(picture.pixels[i * 3], grey[i]) << i;
    EXPECT_EQ(picture.pixels[i * 3 + 2], grey[i]) << i;
  }
}

TEST(TiffReader, RefusesSizesBeyondThePixelCapButReportsThem) {
  DecodedPicture picture;
  ReadError error = ReadError::none;
  EXPECT_FALSE(readTiff(greyTiff(70000, 70000, Bytes(16), false), picture, error));
  EXPECT_EQ(error, ReadError::tooLarge);
  EXPECT_EQ(picture.width, 70000u);
  EXPECT_EQ(picture.height, 70000u);
  EXPECT_TRUE(picture.pixels.empty());
}

TEST(TiffReader, DamagedFilesFailWithoutAWordOnTheConsole) {
  Bytes missingStrip = greyTiff(8, 8, Bytes(64, 7), false);
  missingStrip.resize(missingStrip.size() - 40);
  const Bytes file = kFixtures.file("rgb.tif");
  std::vector<Bytes> damaged = {missingStrip, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}};
  for (size_t n = 0; n < file.size(); n += 3)
    damaged.emplace_back(file.begin(), file.begin() + static_cast<long>(n));
  for (const Bytes& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    DecodedPicture picture;
    ReadError error = ReadError::none;
    testing::internal::CaptureStderr();
    const bool ok = readTiff(bytes, picture, error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ok, error == ReadError::none);
    EXPECT_EQ(picture.pixels.size(), ok ? size_t{picture.width} * picture.height * 3 : 0u);
  }
  DecodedPicture picture;
  ReadError error = ReadError::none;
  EXPECT_FALSE(readTiff(missingStrip, picture, error));
  EXPECT_NE(error, ReadError::none);
}

TEST(TiffDimensions, FalseWithoutAReadableDirectory) {
  Dimensions untouched{1, 2};
  EXPECT_FALSE(tiffDimensions(kFixtures.file("rgb8.png"), untouched));
  EXPECT_FALSE(tiffDimensions(Bytes{'M', 'M', 0, 42}, untouched));
  EXPECT_EQ(untouched.width, 1u);
}

}  // namespace
}  // namespace kolamo
