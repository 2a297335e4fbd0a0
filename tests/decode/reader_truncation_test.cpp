// Our own readers over every shortened copy of their fixtures: each cut fails as truncated and
// leaves no pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/format_readers.h"
#include "decode/read_error.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

const FixtureFolder kFixtures{"formats"};

// The readers as they run without pinkalpha.
const ReaderUnderTest kBmp{[](std::span<const uint8_t> file, DecodedPicture& out,
                              ReadError& error) { return readBmp(file, out, error); }};
const ReaderUnderTest kPcx{readPcx};
const ReaderUnderTest kPsd{[](std::span<const uint8_t> file, DecodedPicture& out,
                              ReadError& error) { return readPsd(file, out, error); }};
const ReaderUnderTest kTga{[](std::span<const uint8_t> file, DecodedPicture& out,
                              ReadError& error) { return readTga(file, out, error); }};

TEST(ReaderTruncation, EveryCutShortFileFails) {
  struct Case {
    const ReaderUnderTest& reader;
    std::string file;
    // The bytes at the end that may go: a BMP's last row padding (one byte at 21 x 3) and its
    // end-of-picture mark (two bytes).
    size_t spare = 0;
  };
  const std::vector<Case> cases{
      {kBmp, "bmp_24.bmp", 1},   {kBmp, "bmp_8.bmp", 3},     {kBmp, "bmp_os2_1.bmp", 1},
      {kBmp, "bmp_rle8.bmp", 2}, {kPcx, "pcx_24.pcx"},       {kPcx, "pcx_1.pcx"},
      {kPcx, "pcx_32.pcx"},      {kPsd, "psd_rgb.psd"},      {kPsd, "psd_rgb_rle.psd"},
      {kPsd, "psd_indexed.psd"}, {kPsd, "psd_cmyk_rle.psd"}, {kTga, "tga_rgb.tga"},
      {kTga, "tga_pal.tga"},     {kTga, "tga_rgb_rle.tga"},  {kTga, "tga_pal_rle.tga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = kFixtures.file(c.file);
    ASSERT_GT(file.size(), c.spare);
    for (size_t size = 0; size + c.spare < file.size(); ++size) {
      const ReadOutcome o =
          c.reader.read(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size)));
      ASSERT_FALSE(o.ok) << size;
      ASSERT_EQ(o.error, ReadError::truncated) << size;
      ASSERT_FALSE(o.picture.hasPixels());
    }
    EXPECT_TRUE(
        c.reader.read(Bytes(file.begin(), file.end() - static_cast<ptrdiff_t>(c.spare))).ok);
  }
}

}  // namespace
}  // namespace kolamo
