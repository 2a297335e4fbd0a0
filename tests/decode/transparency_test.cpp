// The readers' transparency under pinkalpha: every pixel a file marks as transparent (alpha
// below 128, a GIF's transparent index) becomes the key colour, every other pixel is exactly what
// the reader gives without pinkalpha, and files whose extra byte or channel is not transparency
// read the same either way. The files and their alpha come from tests/fixtures/alpha/
// (scripts/make-fixtures-alpha.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decode/decode_picture.h"
#include "decode/tiff_reader.h"
#include "support/fake_platform.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

const FixtureFolder kAlpha{"alpha"};

// The alpha of a binary PGM ("P5 W H 255"); empty when the file has another form.
Bytes readAlpha(const std::string& name, uint32_t width, uint32_t height) {
  const Bytes bytes = kAlpha.file(name);
  const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 32));
  uint32_t w = 0, h = 0;
  int consumed = 0;
  if (std::sscanf(head.c_str(), "P5 %u %u 255%n", &w, &h, &consumed) != 2 || w != width ||
      h != height || consumed <= 0) {
    return {};
  }
  Bytes alpha(bytes.begin() + consumed + 1, bytes.end());
  return alpha.size() == size_t{w} * h ? alpha : Bytes{};
}

struct Read {
  DecodedPicture picture;
  std::string printed;
};

// The file through the whole decoding step, as a run reads it.
Read decodeFixture(const Bytes& file, const std::string& name, bool pinkAlpha) {
  FakePlatform platform;
  Console console(platform);
  auto state = std::make_unique<DecoderState>();
  Read r;
  EXPECT_EQ(decodePictureBytes(file, textFromUtf8(name), pinkAlpha, *state, console, r.picture),
            DecodeOutcome::read);
  r.printed = platform.out;
  return r;
}

const Bytes kKey{255, 0, 255};

Bytes pixelAt(const DecodedPicture& p, size_t i) {
  return Bytes(p.pixels.begin() + i * 3, p.pixels.begin() + i * 3 + 3);
}

TEST(Transparency, PixelsMarkedTransparentBecomeTheKeyColourInEveryFormat) {
  for (const char* name :
       {"gif_transparent.gif", "tga_imagemagick.tga", "tga_imagemagick_rle.tga", "tga_pillow.tga",
        "tga_pillow_rle.tga", "tga_grey_alpha.tga", "bmp_pillow.bmp", "tiff_pillow.tif",
        "tiff_associated.tif", "tiff_unassociated_one_strip.tif", "tiff_grey_alpha.tif",
        "psd_rgba.psd", "psd_grey_alpha.psd"}) {
    SCOPED_TRACE(name);
    const Bytes file = kAlpha.file(name);
    ASSERT_FALSE(file.empty());
    const Read plain = decodeFixture(file, name, false);
    const Read keyed = decodeFixture(file, name, true);
    ASSERT_TRUE(plain.picture.hasPixels());
    ASSERT_TRUE(keyed.picture.hasPixels());
    EXPECT_EQ(keyed.printed, plain.printed);
    ASSERT_EQ(keyed.picture.width, 7u);
    ASSERT_EQ(keyed.picture.height, 4u);
    const Bytes alpha = readAlpha(std::string(name) + ".alpha.pgm", 7, 4);
    ASSERT_EQ(alpha.size(), 28u);
    int transparent = 0, kept = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
      SCOPED_TRACE("pixel " + std::to_string(i) + ", alpha " + std::to_string(alpha[i]));
      if (alpha[i] < 128) {
        EXPECT_EQ(pixelAt(keyed.picture, i), kKey);
        ++transparent;
      } else {
        EXPECT_EQ(pixelAt(keyed.picture, i), pixelAt(plain.picture, i));
        EXPECT_NE(pixelAt(plain.picture, i), kKey);
        ++kept;
      }
    }
    // Alpha 0, 60 and 127 against 128, 200 and 255 (the GIF's all or nothing).
    EXPECT_GE(transparent, 9);
    EXPECT_GE(kept, 9);
  }
}

// Extra bytes and channels that are not transparency: a 32-bit BMP whose fourth bytes are all 0,
// a 32-bit TGA with no attribute bits, a PSD channel the layer count does not mark, and files
// without any.
TEST(Transparency, FilesWithoutMarkedTransparencyReadTheSameWithPinkalpha) {
  const struct {
    const char* area;
    const char* name;
  } cases[] = {{"alpha", "bmp_reserved_zero.bmp"}, {"alpha", "tga_no_attribute_bits.tga"},
               {"alpha", "psd_extra_channel.psd"}, {"formats", "bmp_32.bmp"},
               {"formats", "bmp_24.bmp"},          {"formats", "tga_rgb.tga"},
               {"formats", "psd_rgb.psd"},         {"formats", "pcx_32.pcx"},
               {"tiff", "palette8_one_strip.tif"}, {"tiff", "cmyk_planes.tif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = FixtureFolder{c.area}.file(c.name);
    ASSERT_FALSE(file.empty());
    const Read plain = decodeFixture(file, c.name, false);
    const Read keyed = decodeFixture(file, c.name, true);
    ASSERT_TRUE(plain.picture.hasPixels());
    EXPECT_EQ(keyed.picture.pixels, plain.picture.pixels);
  }
}

// The same RGBA TGA with a TGA 2.0 extension area whose attributes type says whether its fourth
// bytes are alpha: 3 and 4 (alpha, premultiplied) key, 0 to 2 (none, undefined) do not.
TEST(Transparency, TgaExtensionAreaSaysWhetherTheFourthByteIsAlpha) {
  const Bytes pillow = kAlpha.file("tga_pillow.tga");
  ASSERT_GT(pillow.size(), 26u);
  const Read plain = decodeFixture(pillow, "a.tga", false);
  const Read keyed = decodeFixture(pillow, "a.tga", true);
  ASSERT_NE(keyed.picture.pixels, plain.picture.pixels);
  for (int type = 0; type <= 4; ++type) {
    SCOPED_TRACE("attributes type " + std::to_string(type));
    Bytes file(pillow.begin(), pillow.end() - 26);  // without the footer
    const auto extensionAt = static_cast<uint32_t>(file.size());
    Bytes extension(495, 0);
    extension[0] = 0xEF;  // its size, 495, little-endian
    extension[1] = 0x01;
    extension[494] = static_cast<uint8_t>(type);
    file.insert(file.end(), extension.begin(), extension.end());
    appendLe(file, extensionAt, 4);
    appendLe(file, 0, 4);
    const std::string signature = "TRUEVISION-XFILE.";
    file.insert(file.end(), signature.begin(), signature.end());
    file.push_back(0);
    const Read r = decodeFixture(file, "a.tga", true);
    EXPECT_EQ(r.picture.pixels, type >= 3 ? keyed.picture.pixels : plain.picture.pixels);
  }
}

// The TIFF keys the same whether its rows are converted in pieces, a row at a time or as a
// whole RGBA image.
TEST(Transparency, TiffKeysTheSameInEveryWayOfConverting) {
  for (const char* name : {"tiff_pillow.tif", "tiff_associated.tif",
                           "tiff_unassociated_one_strip.tif", "tiff_grey_alpha.tif"}) {
    const Bytes file = kAlpha.file(name);
    DecodedPicture reference;
    ReadError error = ReadError::none;
    ASSERT_TRUE(readTiff(file, reference, error, kTiffPiecePixels, true)) << name;
    for (size_t piece : {size_t{20}, size_t{7}, size_t{1}, size_t{0}}) {
      SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece));
      DecodedPicture picture;
      ASSERT_TRUE(readTiff(file, picture, error, piece, true));
      EXPECT_EQ(picture.pixels, reference.pixels);
    }
  }
}

}  // namespace
}  // namespace kolamo
