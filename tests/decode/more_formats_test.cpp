#include "decode/more_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "decode/av1_sequence.h"
#include "decode/decode_picture.h"
#include "decode/identify.h"
#include "decode/read_error.h"
#include "support/fake_platform.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

const FixtureFolder kFormats{"moreformats"};
const PhotoOptions kMore{false, false, true};

struct Decoded {
  DecodeOutcome outcome;
  DecodedPicture picture;
  std::string out;
};

Decoded decode(const Bytes& file, const std::string& name, bool pinkAlpha, PhotoOptions photo) {
  FakePlatform platform;
  Console console(platform);
  DecoderState state;
  Decoded d;
  d.outcome =
      decodePictureBytes(file, textFromUtf8(name), pinkAlpha, state, console, d.picture, photo);
  d.out = platform.out;
  return d;
}

// Each file from Debian's encoder of its format decodes to the pixels of the format's reference
// decoder (dwebp, heif-convert, avifdec), alpha blended onto black or keyed under pinkalpha.
TEST(MoreFormats, FilesDecodeToTheReferenceDecodersPixels) {
  const struct {
    const char* name;
    PictureKind kind;
    bool hasAlpha;
  } cases[] = {
      {"lossy.webp", PictureKind::webp, false}, {"lossless.webp", PictureKind::webp, false},
      {"alpha.webp", PictureKind::webp, true},  {"animated.webp", PictureKind::webp, false},
      {"photo.heic", PictureKind::heif, false}, {"photo.avif", PictureKind::avif, false},
      {"alpha.avif", PictureKind::avif, true},
  };
  for (const auto& c : cases) {
    for (bool pink : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pink ? " pinkalpha" : ""));
      const Decoded d = decode(kFormats.file(c.name), c.name, pink, kMore);
      ASSERT_EQ(d.outcome, DecodeOutcome::read);
      EXPECT_EQ(d.picture.kind, c.kind);
      if (c.kind != PictureKind::webp && !heifAndAvifReadable()) {
        EXPECT_FALSE(d.picture.hasPixels());  // recognised, then not read
        continue;
      }
      const Ppm ref =
          kFormats.ppm(std::string(c.name) + (pink && c.hasAlpha ? ".pink.ppm" : ".ppm"));
      ASSERT_GT(ref.width, 0u);
      EXPECT_EQ(d.picture.width, ref.width);
      EXPECT_EQ(d.picture.height, ref.height);
      EXPECT_EQ(bytesOf(d.picture.pixels), ref.pixels);
      EXPECT_EQ(d.out, "");
    }
  }
}

// Without moreformats nothing changes: the files are not identified, whatever their name.
TEST(MoreFormats, WithoutTheKeywordTheFilesAreNotIdentified) {
  for (const char* name : {"lossy.webp", "photo.heic", "photo.avif"}) {
    const Decoded d = decode(kFormats.file(name), name, false, {});
    EXPECT_EQ(d.outcome, DecodeOutcome::unidentified);
    EXPECT_EQ(d.out, std::string("Unable to indentify file (corrupt?)\n-> ") + name + " <-\n");
  }
  // A HEIF file named like a TGA stays a TGA without the keyword; with it, it is a HEIF.
  const Bytes heic = kFormats.file("photo.heic");
  EXPECT_EQ(identifyPicture(heic, u"x.tga", {}), PictureKind::tga);
  EXPECT_EQ(identifyPicture(heic, u"x.tga", {}, true), PictureKind::heif);
}

TEST(MoreFormats, BrandsDecideBetweenHeifAndAvif) {
  auto ftyp = [](std::string brands) {
    Bytes b;
    appendBe(b, static_cast<uint32_t>(8 + brands.size()), 4);
    const std::string type = "ftyp";
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), brands.begin(), brands.end());
    return b;
  };
  const std::string zero("\0\0\0\0", 4);
  EXPECT_EQ(identifyPicture(ftyp("heic" + zero + "mif1heic"), u"x", {}, true), PictureKind::heif);
  EXPECT_EQ(identifyPicture(ftyp("mif1" + zero + "mif1avif"), u"x", {}, true), PictureKind::avif);
  EXPECT_EQ(identifyPicture(ftyp("avis" + zero), u"x", {}, true), PictureKind::avif);
  EXPECT_EQ(identifyPicture(ftyp("isom" + zero + "mp41"), u"x", {}, true), PictureKind::unknown);
  // The minor version is not a brand.
  EXPECT_EQ(identifyPicture(ftyp("isom" + std::string("avif")), u"x", {}, true),
            PictureKind::unknown);
  const std::string riff("RIFF\x10\0\0\0WEBPVP8 ", 16);
  EXPECT_EQ(identifyPicture(Bytes(riff.begin(), riff.end()), u"x", {}, true), PictureKind::webp);
  const std::string wave("RIFF\x10\0\0\0WAVEfmt ", 16);
  EXPECT_EQ(identifyPicture(Bytes(wave.begin(), wave.end()), u"x", {}, true), PictureKind::unknown);
}

// Every file cut at many lengths, and its bytes damaged, fails as a read or decodes to its
// full size, never anything between; the header's size is what the reader delivers.
TEST(MoreFormats, CutAndDamagedFilesFailCleanly) {
  for (const char* name :
       {"lossy.webp", "alpha.webp", "animated.webp", "photo.heic", "photo.avif", "alpha.avif"}) {
    SCOPED_TRACE(name);
    const Bytes whole = kFormats.file(name);
    for (size_t cut = 0; cut < whole.size(); cut += 1 + cut / 8) {
      const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      const Decoded d = decode(part, name, false, kMore);
      if (d.picture.hasPixels()) {
        EXPECT_EQ(d.picture.pixels.size(), size_t{d.picture.width} * d.picture.height * 3);
      }
    }
    for (size_t at = 12; at < whole.size(); at += 7) {
      Bytes damaged = whole;
      damaged[at] ^= 0x5A;
      const Decoded d = decode(damaged, name, true, kMore);
      if (d.picture.hasPixels()) {
        EXPECT_EQ(d.picture.pixels.size(), size_t{d.picture.width} * d.picture.height * 3);
      }
    }
    const Decoded d = decode(whole, name, false, kMore);
    EXPECT_EQ(dimensionsFromBytes(whole, textFromUtf8(name), {}, kMore).width, d.picture.width);
  }
}

// A WebP header that declares the largest size the format allows, over a few bytes of data:
// the read fails.
TEST(MoreFormats, AHugeDeclaredWebpFailsAsARead) {
  Bytes vp8l = {'V', 'P', '8', 'L'};
  appendLe(vp8l, 5, 4);
  // Signature 0x2F, then 14 bits of width - 1, 14 of height - 1, alpha, version 0.
  const uint32_t bits = 16383u | (16383u << 14);
  vp8l.push_back(0x2F);
  appendLe(vp8l, bits, 4);
  Bytes file = {'R', 'I', 'F', 'F'};
  appendLe(file, static_cast<uint32_t>(4 + vp8l.size()), 4);
  const std::string webp = "WEBP";
  file.insert(file.end(), webp.begin(), webp.end());
  file.insert(file.end(), vp8l.begin(), vp8l.end());
  Dimensions size;
  ASSERT_TRUE(webpDimensions(file, size));
  EXPECT_EQ(size.width, 16384u);
  const Decoded d = decode(file, "huge.webp", false, kMore);
  EXPECT_EQ(d.outcome, DecodeOutcome::read);
  EXPECT_FALSE(d.picture.hasPixels());
}

// AVIF files whose size boxes declare 16384 x 16384 over the AV1 data of a 40 x 30 frame: libavif
// would fill a picture of the declared size; the reader finds the frame's size in the AV1
// sequence header and fails the file before anything is decoded.
TEST(MoreFormats, AnAvifDeclaringMoreThanItsAv1DataHoldsFailsAsARead) {
  if (!heifAndAvifReadable()) GTEST_SKIP() << "this build does not read AVIF";
  for (const char* name : {"photo.avif", "alpha.avif"}) {
    SCOPED_TRACE(name);
    Bytes file = kFormats.file(name);
    const Decoded whole = decode(file, name, false, kMore);
    ASSERT_TRUE(whole.picture.hasPixels());
    size_t boxes = 0;
    for (size_t at = 0; at + 16 <= file.size(); ++at) {
      if (std::memcmp(file.data() + at, "ispe", 4) != 0) continue;
      const uint8_t huge[8] = {0, 0, 0x40, 0, 0, 0, 0x40, 0};
      std::copy(huge, huge + 8, file.begin() + static_cast<std::ptrdiff_t>(at + 8));
      ++boxes;
    }
    ASSERT_GT(boxes, 0u);
    Dimensions size;
    ASSERT_TRUE(avifDimensions(file, size));
    EXPECT_EQ(size.width, 16384u);
    const Decoded d = decode(file, name, false, kMore);
    EXPECT_EQ(d.outcome, DecodeOutcome::read);
    EXPECT_FALSE(d.picture.hasPixels());
  }
}

TEST(Av1FrameLimit, TheSequenceHeadersLargestFrame) {
  // A temporal delimiter, then a reduced still-picture sequence header of a 40 x 30 frame
  // (6 bits of width - 1, 5 of height - 1).
  const Bytes stream = {0x12, 0x00, 0x0A, 0x04, 0x18, 0x15, 0x27, 0xE8};
  const std::optional<Av1FrameLimit> limit = av1FrameLimit(stream);
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->width, 40u);
  EXPECT_EQ(limit->height, 30u);
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    EXPECT_FALSE(av1FrameLimit(std::span(stream).first(cut))) << cut;
  }
  EXPECT_FALSE(av1FrameLimit(Bytes{0x92, 0x00}));  // the forbidden bit
}

TEST(MoreFormats, AlphaRowsAreKeyedOrBlendedOntoBlack) {
  const uint8_t rgba[] = {200, 100, 50, 255, 200, 100, 50, 128, 200, 100, 50, 127, 9, 9, 9, 0};
  uint8_t keyed[12];
  uint8_t blended[12];
  rgbaRowToRgb(rgba, keyed, 4, true);
  rgbaRowToRgb(rgba, blended, 4, false);
  EXPECT_EQ(Bytes(keyed, keyed + 12),
            (Bytes{200, 100, 50, 200, 100, 50, 255, 0, 255, 255, 0, 255}));
  EXPECT_EQ(Bytes(blended, blended + 12), (Bytes{200, 100, 50, 100, 50, 25, 100, 50, 25, 0, 0, 0}));
}

}  // namespace
}  // namespace kolamo
