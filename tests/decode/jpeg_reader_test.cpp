#include "decode/jpeg_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/read_error.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

const FixtureFolder kFixtures{"decode"};

// Largest difference of any sample.
int maxDifference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Offset of the first marker FF `code` after the SOI, walking the segments.
size_t findSegment(const Bytes& jpeg, uint8_t code) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    if (jpeg[pos + 1] == code) return pos;
    pos += 2 + (jpeg[pos + 2] << 8 | jpeg[pos + 3]);
  }
  return 0;
}

TEST(JpegReader, DecodesColourGreyProgressiveAndAdobeCmyk) {
  // Every 8x8 block is one colour at quality 100 without subsampling, so only the colour
  // conversions round: a tolerance of 3 per sample (6 for CMYK, converted twice) is enough.
  const struct {
    const char* file;
    uint32_t width, height;
    int tolerance;
  } cases[] = {{"rgb.jpg", 16, 16, 3},
               {"progressive.jpg", 16, 16, 3},
               {"grey.jpg", 16, 8, 3},
               {"cmyk.jpg", 16, 16, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DecodedPicture picture;
    ReadError error = static_cast<ReadError>(-1);  // no code: the reader must set one
    ASSERT_TRUE(readJpeg(kFixtures.file(c.file), picture, error));
    EXPECT_EQ(error, ReadError::none);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_LE(maxDifference(picture.pixels, kFixtures.ppm(std::string(c.file) + ".ppm").pixels),
              c.tolerance);
  }
}

TEST(JpegReader, CmykWithoutTheAdobeMarkerIsNotInverted) {
  // ImageMagick stores CMYK inverted and says so with APP14; without the marker the same
  // samples are plain ink amounts, so the white block (stored as full values) prints black.
  Bytes file = kFixtures.file("cmyk.jpg");
  const size_t app14 = findSegment(file, 0xEE);
  ASSERT_NE(app14, 0u);
  file.erase(
      file.begin() + static_cast<long>(app14),
      file.begin() + static_cast<long>(app14 + 2 + (file[app14 + 2] << 8 | file[app14 + 3])));
  DecodedPicture picture;
  ReadError error = ReadError::none;
  ASSERT_TRUE(readJpeg(file, picture, error));
  EXPECT_LE(maxDifference(std::span(picture.pixels).first(3), Bytes{0, 0, 0}), 3);
}

TEST(JpegReader, RefusesSizesBeyondThePixelCapButReportsThem) {
  Bytes file = kFixtures.file("rgb.jpg");
  const size_t sof = findSegment(file, 0xC0);
  ASSERT_NE(sof, 0u);
  // SOF0: length (2), precision (1), height (2), width (2).
  file[sof + 5] = 0xFD, file[sof + 6] = 0xE8;  // 65000
  file[sof + 7] = 0xFD, file[sof + 8] = 0xE8;
  DecodedPicture picture;
  ReadError error = ReadError::none;
  EXPECT_FALSE(readJpeg(file, picture, error));
  EXPECT_EQ(error, ReadError::tooLarge);
  EXPECT_EQ(picture.width, 65000u);
  EXPECT_EQ(picture.height, 65000u);
  EXPECT_TRUE(picture.pixels.empty());
  Dimensions size;
  ASSERT_TRUE(jpegDimensions(file, size));
  EXPECT_EQ(size.width, 65000u);
}

TEST(JpegReader, CutInTheHeaderFailsCutInTheDataIsFilledIn) {
  const Bytes file = kFixtures.file("rgb.jpg");
  const size_t scan = findSegment(file, 0xDA);
  ASSERT_NE(scan, 0u);
  for (size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    DecodedPicture picture;
    ReadError error = ReadError::none;
    testing::internal::CaptureStderr();
    const bool ok = readJpeg(std::span(file.data(), n), picture, error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Before the scan header nothing can be decoded; libjpeg completes a picture whose entropy
    // data ends early, as viewers show it. (A cut inside the scan header goes either way.)
    if (n <= scan) {
      EXPECT_FALSE(ok);
    } else if (n >= scan + 2 + (file[scan + 2] << 8 | file[scan + 3])) {
      EXPECT_TRUE(ok);
    }
    EXPECT_EQ(picture.pixels.size(), ok ? 16u * 16 * 3 : 0u);
    EXPECT_EQ(error != ReadError::none, !ok);
  }
}

TEST(JpegReader, StopsAfterFiveHundredProgressiveScans) {
  // The last scan repeated: each repetition is another pass over the whole picture.
  const Bytes file = kFixtures.file("progressive.jpg");
  const std::string text(file.begin(), file.end());
  const size_t lastScan = text.rfind("\xFF\xDA");
  ASSERT_EQ(text.substr(text.size() - 2), "\xFF\xD9");
  const Bytes scan(file.begin() + static_cast<long>(lastScan), file.end() - 2);
  Bytes many(file.begin(), file.end() - 2);
  for (int i = 0; i < 500; ++i) many.insert(many.end(), scan.begin(), scan.end());
  many.insert(many.end(), {0xFF, 0xD9});
  DecodedPicture picture;
  ReadError error = ReadError::none;
  EXPECT_FALSE(readJpeg(many, picture, error));
  EXPECT_EQ(error, ReadError::corrupt);
  Bytes some(file.begin(), file.end() - 2);
  for (int i = 0; i < 10; ++i) some.insert(some.end(), scan.begin(), scan.end());
  some.insert(some.end(), {0xFF, 0xD9});
  EXPECT_TRUE(readJpeg(some, picture, error));
}

TEST(JpegReader, AProgressiveFileCutInItsScansFails) {
  // A sequential file cut in its data is filled in (above); a progressive one is not, as its
  // coefficients would all be held for data that is not there.
  const Bytes file = kFixtures.file("progressive.jpg");
  const size_t firstScan = findSegment(file, 0xDA);
  ASSERT_NE(firstScan, 0u);
  const size_t dataStart = firstScan + 2 + (file[firstScan + 2] << 8 | file[firstScan + 3]);
  for (size_t n = dataStart; n < file.size() - 2; n += 7) {
    SCOPED_TRACE(n);
    DecodedPicture picture;
    ReadError error = ReadError::none;
    EXPECT_FALSE(readJpeg(std::span(file.data(), n), picture, error));
    EXPECT_EQ(error, ReadError::truncated);
    EXPECT_TRUE(picture.pixels.empty());
    EXPECT_EQ(picture.width, 16u);
  }
  DecodedPicture whole;
  ReadError error = ReadError::none;
  EXPECT_TRUE(readJpeg(file, whole, error));
}

// Every row of a JpegRowReader, read in batches of `batch` rows.
Bytes readInRows(std::span<const uint8_t> file, uint32_t batch, ReadError& error, bool& ok) {
  JpegRowReader reader(file);
  ok = reader.start();
  Bytes out;
  if (ok) {
    const size_t rowBytes = size_t(reader.width()) * 3;
    out.assign(rowBytes * reader.height(), 0);
    std::vector<uint8_t*> rows;
    for (uint32_t y = 0; ok && y < reader.height(); y += batch) {
      const uint32_t n = std::min(batch, reader.height() - y);
      rows.clear();
      for (uint32_t i = 0; i < n; ++i) rows.push_back(out.data() + (y + i) * rowBytes);
      ok = reader.readRows(rows.data(), n);
    }
    ok = ok && reader.finish();
  }
  error = reader.error();
  return ok ? out : Bytes{};
}

// Rows read a few at a time are readJpeg's pixels, and a file readJpeg fails fails the same way.
TEST(JpegRowReader, RowsInAnyBatchesAreReadJpegsPixelsAndFailuresItsErrors) {
  const FixtureFolder streamFixtures{"stream"};
  std::vector<std::pair<std::string, Bytes>> files;
  for (const char* name : {"rgb.jpg", "progressive.jpg", "grey.jpg", "cmyk.jpg"}) {
    files.emplace_back(name, kFixtures.file(name));
  }
  for (const char* name : {"tall.jpg", "wide.jpg", "cmyk.jpg", "progressive.jpg", "one.jpg"}) {
    files.emplace_back(std::string("stream/") + name, streamFixtures.file(name));
  }
  const Bytes progressive = kFixtures.file("progressive.jpg");
  const Bytes rgb = kFixtures.file("rgb.jpg");
  files.emplace_back("progressive cut", Bytes(progressive.begin(), progressive.end() - 60));
  const Bytes wide = streamFixtures.file("wide.jpg");
  files.emplace_back("sequential cut", Bytes(wide.begin(), wide.end() - wide.size() / 3));
  files.emplace_back("header cut", Bytes(rgb.begin(), rgb.begin() + 30));
  Bytes huge = rgb;
  const size_t sof = findSegment(huge, 0xC0);
  huge[sof + 5] = 0xFD, huge[sof + 6] = 0xE8, huge[sof + 7] = 0xFD, huge[sof + 8] = 0xE8;
  files.emplace_back("beyond the cap", huge);
  for (const auto& [name, file] : files) {
    DecodedPicture whole;
    ReadError wholeError = ReadError::none;
    const bool wholeOk = readJpeg(file, whole, wholeError);
    // The fixtures read; the broken files (named with spaces) fail, but for the cut sequential one.
    EXPECT_EQ(wholeOk, name.find(' ') == std::string::npos || name == "sequential cut") << name;
    for (const uint32_t batch : {1u, 3u, 16u, 1000u}) {
      SCOPED_TRACE(name + " in batches of " + std::to_string(batch));
      ReadError error = ReadError::none;
      bool ok = false;
      const Bytes rows = readInRows(file, batch, error, ok);
      EXPECT_EQ(ok, wholeOk);
      EXPECT_EQ(error, wholeError);
      EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole.pixels.data(),
                             whole.pixels.data() + whole.pixels.size()));
      EXPECT_EQ(rows.size(), whole.pixels.size());
    }
  }
}

TEST(JpegRowReader, TheHeaderAloneGivesTheSizeAndMoreRowsThanThePictureFail) {
  const Bytes file = kFixtures.file("grey.jpg");
  JpegRowReader reader(file);
  ASSERT_TRUE(reader.readHeader());
  EXPECT_TRUE(reader.sizeKnown());
  EXPECT_EQ(reader.width(), 16u);
  EXPECT_EQ(reader.height(), 8u);
  ASSERT_TRUE(reader.start());
  Bytes row(16 * 3 * 9);
  std::vector<uint8_t*> rows;
  for (int i = 0; i < 9; ++i) rows.push_back(row.data() + i * 48);
  EXPECT_FALSE(reader.readRows(rows.data(), 9));
  EXPECT_NE(reader.error(), ReadError::none);
  EXPECT_FALSE(reader.finish());
  JpegRowReader broken(std::span(file.data(), 10));
  EXPECT_FALSE(broken.readHeader());
  EXPECT_FALSE(broken.start());
  EXPECT_FALSE(broken.sizeKnown());
}

TEST(JpegDimensions, HeaderOnly) {
  Dimensions size;
  ASSERT_TRUE(jpegDimensions(kFixtures.file("grey.jpg"), size));
  EXPECT_EQ(size.width, 16u);
  EXPECT_EQ(size.height, 8u);
  Dimensions untouched{3, 4};
  EXPECT_FALSE(jpegDimensions(kFixtures.file("rgb8.png"), untouched));
  EXPECT_FALSE(jpegDimensions({}, untouched));
  EXPECT_EQ(untouched.width, 3u);
}

}  // namespace
}  // namespace kolamo
