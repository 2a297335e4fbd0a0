/*
 * Decodes and probes small files written to a temporary folder, checking the outcome, picture,
 * printed text and decoder state. A test passes bytes to put() and the returned path to decode(),
 * which calls decodePicture with the fixture's platform, console and state. The state lasts for
 * the whole test, so one decode can affect what the next reports, and several tests rely on that
 * order. An identified file whose pixels cannot be decoded still counts as read; the missing
 * pixels, and for most kinds an error code, show the failure. probeDimensions is given only the
 * platform and a path.
 */
#include "decode/decode_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decode/read_error.h"
#include "support/fake_platform.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

namespace fs = std::filesystem;
const FixtureFolder kFixtures{"decode"};

class DecodePicture : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // create_directory returns false when the folder already exists, so the loop tries another
    // number until it has made a new one. TearDown can then delete the whole folder without
    // touching anything older.
    do {
      folder_ = fs::temp_directory_path() / ("kolamo-decode-" + std::to_string(random()));
    } while (!fs::create_directory(folder_));
  }
  void TearDown() override { fs::remove_all(folder_); }

  Text put(const std::string& name, const Bytes& bytes) {
    const fs::path path = folder_ / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned. Binary mode keeps newline bytes unchanged, and empty input
    // still creates an empty file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return textFromUtf8(path.string());
  }
  // The context is new for each call but refers to the same fixture members; only pinkAlpha
  // varies.
  DecodeOutcome decode(TextView path, DecodedPicture& picture, bool pinkAlpha = false) {
    DecodeContext ctx{platform_, console_, state_, pinkAlpha};
    return decodePicture(ctx, path, picture);
  }

  fs::path folder_;
  FakePlatform platform_;
  // Declared after platform_ because it is constructed from it.
  Console console_{platform_};
  // Holds the last size and error code reported, carried from one decode to the next within a
  // test.
  DecoderState state_;
};

TEST_F(DecodePicture, MissingFileCannotBeOpened) {
  DecodedPicture picture;
  EXPECT_EQ(decode(textFromUtf8((folder_ / "none.png").string()), picture),
            DecodeOutcome::cannotOpen);
  EXPECT_EQ(platform_.out, "Can't open image file.\n");
  EXPECT_FALSE(picture.hasPixels());
}

TEST_F(DecodePicture, UnidentifiedFilesAreReportedWithTheirPath) {
  // A .jpg or .png name does not help contents that match no format. odd.gif has version 88a,
  // neither 87a nor 89a, and picture.bin starts with a TGA header but has neither the name nor the
  // footer that would identify it.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"notes.jpg", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"odd.gif", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}},
      {"picture.bin", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0, 1, 2, 3}},
      {"empty.png", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The printed text builds up, so it is emptied before each case for the exact comparison
    // below.
    platform_.out.clear();
    const Text path = put(c.name, c.bytes);
    DecodedPicture picture;
    EXPECT_EQ(decode(path, picture), DecodeOutcome::unidentified);
    EXPECT_EQ(platform_.out,
              "Unable to indentify file (corrupt?)\n-> " + osBytesFromText(path) + " <-\n");
    EXPECT_FALSE(picture.hasPixels());
  }
}

TEST_F(DecodePicture, TheContentsDecideTheKindNotTheName) {
  const struct {
    const char* fixture;
    const char* name;
    PictureKind kind;
  } cases[] = {{"rgb8.png", "really_png.jpg", PictureKind::png},
               {"rgb.tif", "really_tiff.gif", PictureKind::tiff},
               {"rgb.jpg", "really_jpeg.png", PictureKind::jpeg}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedPicture picture;
    ASSERT_EQ(decode(put(c.name, kFixtures.file(c.fixture)), picture), DecodeOutcome::read);
    EXPECT_EQ(picture.kind, c.kind);
    EXPECT_TRUE(picture.hasPixels());
    EXPECT_EQ(state_.lastKitError, ReadError::none);
    // JPEG is lossy and decoders may round differently, so for that kind only the presence of
    // pixels is checked.
    if (c.kind != PictureKind::jpeg) {
      EXPECT_EQ(picture.pixels, kFixtures.ppm(std::string(c.fixture) + ".ppm").pixels);
    }
  }
  EXPECT_EQ(platform_.out, "");
}

// The same file is decoded twice with only the flag changed, so any difference in pixels comes
// from the flag.
TEST_F(DecodePicture, PinkAlphaComesFromTheContext) {
  const Text path = put("alpha.png", kFixtures.file("rgba8.png"));
  DecodedPicture plain, pink;
  decode(path, plain, false);
  decode(path, pink, true);
  EXPECT_EQ(plain.pixels, kFixtures.ppm("rgba8.png.ppm").pixels);
  EXPECT_EQ(pink.pixels, kFixtures.ppm("rgba8.png.pink.ppm").pixels);
}

TEST_F(DecodePicture, TgaNeedsItsNameOrFooter) {
  // An 18-byte header for an uncompressed 1 x 1 picture of 24 bits, then its three colour bytes.
  const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30};
  Bytes withFooter = tga;
  // The TGA footer is 26 bytes: two 4-byte offsets, zero here, then the 17-character signature and
  // a closing zero byte. The zero is added as a char because a literal's own terminator would not
  // be copied.
  const std::string footer = std::string(8, '\0') + "TRUEVISION-XFILE." + '\0';
  withFooter.insert(withFooter.end(), footer.begin(), footer.end());
  DecodedPicture picture;
  EXPECT_EQ(decode(put("footer.bin", withFooter), picture), DecodeOutcome::read);
  EXPECT_EQ(picture.kind, PictureKind::tga);
  // This file has no footer, so the name alone identifies it, and capitals in the extension count
  // too.
  EXPECT_EQ(decode(put("named.TGA", tga), picture), DecodeOutcome::read);
  EXPECT_EQ(picture.kind, PictureKind::tga);
  // Two zero bytes and nothing else: identified by the name, then the read fails.
  EXPECT_EQ(decode(put("x.tga", {0, 0}), picture), DecodeOutcome::read);
  EXPECT_EQ(picture.kind, PictureKind::tga);
  EXPECT_FALSE(picture.hasPixels());
  EXPECT_NE(state_.lastKitError, ReadError::none);
  EXPECT_EQ(platform_.out, "");
}

TEST_F(DecodePicture, TheSizeOfAFailedReadIsTheLastOneReported) {
  DecodedPicture picture;
  // Leaves 4 x 3 as the last size reported, which the next step depends on.
  ASSERT_EQ(decode(put("a.png", kFixtures.file("rgb8.png")), picture), DecodeOutcome::read);
  EXPECT_EQ(state_.lastWidth, 4u);

  // Cut inside IHDR: the reader fails before it knows the size.
  const Bytes header = pngHeader(640, 480);
  // Signature 8, chunk length 4, type 4 and width 4 make 20 bytes, so the cut falls between width
  // and height. The picture gets the earlier 4 x 3, not a width of 640.
  decode(put("cut.png", Bytes(header.begin(), header.begin() + 20)), picture);
  EXPECT_FALSE(picture.hasPixels());
  EXPECT_EQ(picture.kind, PictureKind::png);
  EXPECT_EQ(picture.width, 4u);
  EXPECT_EQ(picture.height, 3u);
  EXPECT_EQ(state_.lastKitError, ReadError::truncated);

  // Beyond the pixel cap: the size is known, the pixels are refused.
  decode(put("huge.png", pngHeader(20000, 20000, true)), picture);
  EXPECT_FALSE(picture.hasPixels());
  EXPECT_EQ(picture.width, 20000u);
  EXPECT_EQ(state_.lastHeight, 20000u);
  EXPECT_EQ(state_.lastKitError, ReadError::tooLarge);

  // A successful read replaces both the remembered size and the error code.
  ASSERT_EQ(decode(put("b.jpg", kFixtures.file("grey.jpg")), picture), DecodeOutcome::read);
  EXPECT_EQ(picture.width, 16u);
  EXPECT_EQ(picture.height, 8u);
  EXPECT_EQ(state_.lastKitError, ReadError::none);
}

TEST_F(DecodePicture, AFileTooLargeToReadWholeIsIdentifiedAndFailsAsARead) {
  const Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,          // file header
                     40,  0,   0, 0, 3, 0, 0, 0, 2, 0, 0,  0, 1, 0, 24, 0};  // 3 x 2, 24 bits
  // The directory offset reads as 0x7FFFFFF0, so these bytes identify the format but give no size.
  const Bytes tiffDirectoryAtTheEnd = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F};
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 7, 0, 5, 0};
  using O = DecodeOutcome;
  using K = PictureKind;
  const struct {
    const char* name;
    Bytes head;
    DecodeOutcome outcome;
    PictureKind kind;
    uint32_t width, height;  // the header's size, or the last one reported (16 x 8)
    ReadError error;
  } cases[] = {
      {"big.bmp", bmp, O::read, K::bmp, 3, 2, ReadError::tooLarge},
      {"big.tif", tiffDirectoryAtTheEnd, O::read, K::tiff, 16, 8, ReadError::tooLarge},
      {"big.gif", gif, O::read, K::gif, 7, 5, ReadError::none},
      {"big.jpg", {'t', 'e', 'x', 't'}, O::unidentified, K::unknown, 0, 0, ReadError::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedPicture picture;
    // Decoding this first sets the last size to 16 x 8 for every case; otherwise the 3 x 2 of
    // big.bmp would carry over into big.tif.
    ASSERT_EQ(decode(put("last.jpg", kFixtures.file("grey.jpg")), picture), DecodeOutcome::read);
    const Text path = put(c.name, c.head);
    // One byte over the limit is enough. The added bytes read as zeros, so only the head written
    // by put() has any content.
    fs::resize_file(folder_ / c.name, kMaxPictureFileBytes + 1);  // sparse: nothing is written
    platform_.out.clear();
    EXPECT_EQ(decode(path, picture), c.outcome);
    EXPECT_FALSE(picture.hasPixels());
    EXPECT_EQ(picture.kind, c.kind);
    if (c.outcome == DecodeOutcome::unidentified) {
      EXPECT_EQ(platform_.out,
                "Unable to indentify file (corrupt?)\n-> " + osBytesFromText(path) + " <-\n");
      // The size and error of an unidentified file are not compared, so those columns of its row
      // have no effect.
      continue;
    }
    EXPECT_EQ(platform_.out, "");
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    // GIF fails with no error code, unlike the other kinds, so only the missing pixels reveal it.
    EXPECT_EQ(state_.lastKitError, c.error);
  }
}

TEST_F(DecodePicture, GifGoesToItsOwnDecoderAndFailsWithCodeZero) {
  DecodedPicture picture;
  ASSERT_EQ(decode(put("s.gif", FixtureFolder{"gif"}.file("static.gif")), picture),
            DecodeOutcome::read);
  EXPECT_EQ(picture.kind, PictureKind::gif);
  EXPECT_EQ(picture.width, 96u);
  EXPECT_EQ(picture.pixels.size(), 96u * 64 * 3);

  // Without this failure the code would already be none, and the last check could not show that
  // the GIF decoder resets it.
  decode(put("bad.png", pngHeader(50, 60)), picture);  // leaves a non-zero code
  ASSERT_NE(state_.lastKitError, ReadError::none);
  // A screen of 0 x 0 pixels delivers nothing.
  decode(put("empty.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, ';'}), picture);
  EXPECT_EQ(picture.kind, PictureKind::gif);
  EXPECT_FALSE(picture.hasPixels());
  EXPECT_EQ(state_.lastKitError, ReadError::none);
}

// JPEG with more than the probe's first 64 KiB of metadata before the frame header.
Bytes jpegWithLongMetadata() {
  const Bytes jpeg = kFixtures.file("rgb.jpg");
  // The two-byte start marker must stay first, so the segments go in between it and the rest of
  // the file.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  // One segment would end at byte 65524, still within the first 65536; two end at 131046, which
  // pushes the frame header beyond them.
  for (int i = 0; i < 2; ++i) {
    const Bytes segment = {0xFF, 0xE1, 0xFF, 0xF0};  // APP1 of 65518 data bytes
    out.insert(out.end(), segment.begin(), segment.end());
    // The segment's length field, 0xFFF0, includes its own two bytes, which leaves 65518 to fill.
    out.insert(out.end(), 0xFFF0 - 2, static_cast<uint8_t>('m'));
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Little-endian 8-bit grey TIFF whose directory follows 120000 bytes of pixels.
Bytes tiffWithDirectoryAtTheEnd() {
  Bytes t = {'I', 'I', 42, 0};
  auto le = [&](uint32_t v, int n) { appendLe(t, v, n); };
  const uint32_t pixels = 400 * 300;
  // The directory starts after the 8-byte header and 120000 pixels, at offset 120008.
  le(8 + pixels, 4);
  t.insert(t.end(), pixels, 9);
  // The entry count must match the table below, or a reader would take the wrong bytes for
  // entries.
  le(8, 2);
  // Each row is tag, type and value, in rising tag order as TIFF requires. Type 3 is a 16-bit
  // number and type 4 a 32-bit one.
  const uint32_t entries[][3] = {{256, 4, 400}, {257, 4, 300}, {258, 3, 8},   {259, 3, 1},
                                 {262, 3, 1},   {273, 4, 8},   {278, 4, 300}, {279, 4, pixels}};
  for (const auto& e : entries) {
    le(e[0], 2);
    le(e[1], 2);
    le(1, 4);
    // A single value fits in the entry itself. Written low byte first, a 16-bit value lands in the
    // first two of the four bytes, where TIFF expects it.
    le(e[2], 4);
  }
  // A next-directory offset of 0 ends the chain: there is one page.
  le(0, 4);
  return t;
}

TEST_F(DecodePicture, ProbeReadsHeaderSizes) {
  const Bytes bmp = {'B', 'M', 0x4E, 0, 0,  0, 0, 0, 0, 0, 54, 0, 0, 0,         // file header
                     40,  0,   0,    0, 3,  0, 0, 0, 2, 0, 0,  0, 1, 0, 24, 0,  // 3 x 2, 24 bits
                     0,   0,   0,    0, 24, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0,
                     0,   0,   0,    0, 0,  0, 0, 0};
  Bytes bmpFile = bmp;
  // Two rows of 9 bytes, each padded to 12, give 24 and bring the file to the 78 (0x4E) in its
  // header.
  bmpFile.resize(bmp.size() + 24, 0x40);
  const Bytes header = pngHeader(640, 480);
  // The rows expecting 0 x 0 are plain text, a PNG cut after its width and a GIF cut after its
  // width: half a size counts as none.
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t width, height;
  } cases[] = {
      {"a.png", kFixtures.file("rgb8.png"), 4, 3},
      {"b.jpg", kFixtures.file("grey.jpg"), 16, 8},
      {"c.tif", kFixtures.file("multipage.tif"), 4, 3},
      {"d.bmp", bmpFile, 3, 2},
      // The logical screen, larger than any image in it (there is none here).
      {"e.gif", {'G', 'I', 'F', '8', '7', 'a', 0x2C, 1, 200, 0, 0, 0, 0}, 300, 200},
      {"f.jpg", jpegWithLongMetadata(), 16, 16},
      {"g.tif", tiffWithDirectoryAtTheEnd(), 400, 300},
      {"h.png", pngHeader(640, 480), 640, 480},  // the header is all it takes
      {"i.jpg", {'t', 'e', 'x', 't'}, 0, 0},
      {"j.png", Bytes(header.begin(), header.begin() + 20), 0, 0},
      {"k.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Dimensions size = probeDimensions(platform_, put(c.name, c.bytes));
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
  // A missing file gives 0 x 0 as well, so a caller cannot tell it from an unreadable one.
  const Dimensions missing = probeDimensions(platform_, textFromUtf8((folder_ / "x.png").string()));
  EXPECT_EQ(missing.width, 0u);
  EXPECT_EQ(missing.height, 0u);
  // Checked after all the probes: even the text file and the missing one, which decodePicture
  // would report, print nothing.
  EXPECT_EQ(platform_.out, "");
}

}  // namespace
}  // namespace kolamo
