/*
 * Builds tiny JPEG, PNG and TIFF files byte by byte and checks the orientation and the colour
 * profile that photoOrientation and embeddedColourProfile find in them. tiffWithShort makes the
 * directory that the orientation tests wrap in a JPEG segment or a PNG chunk, or pass bare;
 * iccPart and pngWithIccp wrap profile data in a similar way. Damage is made by overwriting or
 * cutting bytes at fixed offsets, so a change to a helper's layout moves the places the tests rely
 * on. An unusable orientation must come out as 1, and an unusable profile as broken with an empty
 * output.
 */
#include "decode/photo_metadata.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "decode/read_error.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

// A TIFF structure whose first directory holds one SHORT entry.
Bytes tiffWithShort(bool bigEndian, uint16_t tag, uint16_t value) {
  // The result is 26 bytes long: the header at 0, the entry count at 8, the entry at 10 and the
  // next-directory offset at 22. Tests below patch it by these offsets.
  Bytes b;
  auto put = [&](uint32_t v, int count) {
    bigEndian ? appendBe(b, v, count) : appendLe(b, v, count);
  };
  b = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  put(42, 2);
  put(8, 4);
  put(1, 2);  // one entry
  put(tag, 2);
  put(3, 2);  // SHORT
  put(1, 4);
  put(value, 2);
  // The value field is four bytes wide and a SHORT fills its first two in either byte order, so
  // the padding comes after the value.
  put(0, 2);
  put(0, 4);  // no next directory
  return b;
}

// A JPEG of the start marker and the given segments (marker, payload), then the scan.
Bytes jpegWith(const std::vector<std::pair<uint8_t, Bytes>>& segments) {
  Bytes b{0xFF, 0xD8};
  for (const auto& [marker, payload] : segments) {
    b.push_back(0xFF);
    b.push_back(marker);
    // The length counts its own two bytes but not the marker, so a 32-byte payload is written as
    // 34. With 16 bits for it, a payload can hold at most 65533 bytes.
    appendBe(b, static_cast<uint32_t>(payload.size() + 2), 2);
    b.insert(b.end(), payload.begin(), payload.end());
  }
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
  return b;
}

Bytes exifPayload(const Bytes& tiff) {
  Bytes p{'E', 'x', 'i', 'f', 0, 0};
  p.insert(p.end(), tiff.begin(), tiff.end());
  return p;
}

Bytes iccPart(uint8_t number, uint8_t count, const std::string& data) {
  Bytes p{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, number, count};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

TEST(PhotoOrientation, TheTagIsFoundWhereEachFormatKeepsIt) {
  const Bytes le = tiffWithShort(false, 0x0112, 6);
  const Bytes be = tiffWithShort(true, 0x0112, 8);
  EXPECT_EQ(photoOrientation(jpegWith({{0xE1, exifPayload(le)}}), PictureKind::jpeg), 6);
  EXPECT_EQ(photoOrientation(jpegWith({{0xE1, exifPayload(be)}}), PictureKind::jpeg), 8);
  // An XMP APP1 before the EXIF one, and other segments, are passed over.
  EXPECT_EQ(photoOrientation(jpegWith({{0xE0, {'J', 'F', 'I', 'F', 0}},
                                       {0xE1, {'h', 't', 't', 'p', ':', '/', '/'}},
                                       {0xE1, exifPayload(be)}}),
                             PictureKind::jpeg),
            8);
  Bytes png = pngHeader(2, 2);
  // PNG carries the TIFF structure bare, without the Exif prefix that the JPEG segment needs.
  appendPngChunk(png, "eXIf", be);
  appendPngChunk(png, "IEND", {});
  EXPECT_EQ(photoOrientation(png, PictureKind::png), 8);
  EXPECT_EQ(photoOrientation(tiffWithShort(true, 0x0112, 3), PictureKind::tiff), 3);
  // Other kinds have no tag.
  EXPECT_EQ(photoOrientation(le, PictureKind::bmp), 1);
}

TEST(PhotoOrientation, DamagedOrOddTagsCountAsUpright) {
  const Bytes nine = tiffWithShort(false, 0x0112, 9);
  const Bytes zero = tiffWithShort(false, 0x0112, 0);
  const Bytes other = tiffWithShort(false, 0x0100, 6);
  Bytes cut = tiffWithShort(false, 0x0112, 6);
  // The cut falls inside the entry, after its tag and type, so the value is gone.
  cut.resize(16);
  Bytes farOffset = tiffWithShort(false, 0x0112, 6);
  farOffset[4] = 0xF0;  // the directory would start far beyond the end
  Bytes manyEntries = tiffWithShort(false, 0x0112, 6);
  // 65535 entries of 12 bytes would need 786420 bytes. The first entry is still intact, yet the
  // result must be 1.
  manyEntries[8] = 0xFF;
  manyEntries[9] = 0xFF;
  for (const Bytes& tiff : {nine, zero, other, cut, farOffset, manyEntries}) {
    EXPECT_EQ(photoOrientation(jpegWith({{0xE1, exifPayload(tiff)}}), PictureKind::jpeg), 1);
    EXPECT_EQ(photoOrientation(tiff, PictureKind::tiff), 1);
  }
  // A segment length past the end of the file.
  Bytes longSegment = jpegWith({{0xE1, exifPayload(tiffWithShort(false, 0x0112, 6))}});
  // Byte 4 is the high byte of the first segment's length, which goes from 34 (0x0022) to 65314
  // (0xFF22).
  longSegment[4] = 0xFF;
  EXPECT_EQ(photoOrientation(longSegment, PictureKind::jpeg), 1);
  EXPECT_EQ(photoOrientation({}, PictureKind::jpeg), 1);
}

TEST(PhotoColourProfile, JpegPartsAreJoinedInTheirOrder) {
  std::vector<uint8_t> profile;
  EXPECT_EQ(embeddedColourProfile(
                jpegWith({{0xE2, iccPart(2, 2, "world")}, {0xE2, iccPart(1, 2, "hello ")}}),
                PictureKind::jpeg, profile),
            ProfileFound::found);
  EXPECT_EQ(std::string(profile.begin(), profile.end()), "hello world");
  EXPECT_EQ(embeddedColourProfile(jpegWith({{0xE1, exifPayload({})}}), PictureKind::jpeg, profile),
            ProfileFound::none);
  // Parts missing, repeated, numbered 0 or beyond the count, counts that disagree.
  const std::vector<std::vector<std::pair<uint8_t, Bytes>>> broken = {
      {{0xE2, iccPart(1, 2, "a")}},
      {{0xE2, iccPart(1, 2, "a")}, {0xE2, iccPart(1, 2, "b")}},
      {{0xE2, iccPart(0, 1, "a")}},
      {{0xE2, iccPart(3, 2, "a")}},
      {{0xE2, iccPart(1, 1, "a")}, {0xE2, iccPart(2, 2, "b")}},
      {{0xE2, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}}},
  };
  for (const auto& segments : broken) {
    EXPECT_EQ(embeddedColourProfile(jpegWith(segments), PictureKind::jpeg, profile),
              ProfileFound::broken);
    // The same vector goes through all these calls, so a failed one must not leave parts or an
    // earlier profile in it.
    EXPECT_TRUE(profile.empty());
  }
}

Bytes pngWithIccp(const Bytes& chunkData) {
  Bytes png = pngHeader(1, 1);
  appendPngChunk(png, "iCCP", chunkData);
  appendPngChunk(png, "IEND", {});
  return png;
}

TEST(PhotoColourProfile, PngProfilesAreInflatedWithinTheirBound) {
  const std::string text = "a profile's bytes";
  Bytes packed(compressBound(text.size()));
  // compress reads this as the buffer's capacity and overwrites it with the bytes used, so it must
  // be set before the call and the buffer trimmed after it.
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                     text.size()),
            Z_OK);
  packed.resize(packedSize);
  Bytes chunk{'i', 'c', 'c', 0, 0};
  chunk.insert(chunk.end(), packed.begin(), packed.end());
  std::vector<uint8_t> profile;
  EXPECT_EQ(embeddedColourProfile(pngWithIccp(chunk), PictureKind::png, profile),
            ProfileFound::found);
  EXPECT_EQ(std::string(profile.begin(), profile.end()), text);

  Bytes cut = chunk;
  // A zlib stream ends with a 4-byte checksum, so this cut leaves the packed text whole and
  // damages only the check.
  cut.resize(cut.size() - 3);
  // Without its three letters the chunk starts at the name's terminating zero, which makes the
  // name empty.
  const Bytes noName(chunk.begin() + 3, chunk.end());
  Bytes otherMethod = chunk;
  // Byte 4 is the compression method, after "icc" and its zero. PNG defines only method 0.
  otherMethod[4] = 1;
  // A stream that inflates beyond the bound: zeros pack tightly.
  const Bytes zeros(kMaxColourProfileBytes + 1, 0);
  Bytes bomb(compressBound(zeros.size()));
  uLongf bombSize = bomb.size();
  ASSERT_EQ(compress(bomb.data(), &bombSize, zeros.data(), zeros.size()), Z_OK);
  bomb.resize(bombSize);
  // A valid one-letter name, its terminator and method 0, so that the inflated size is the only
  // reason to refuse the chunk.
  bomb.insert(bomb.begin(), {'x', 0, 0});
  for (const Bytes& bad : {cut, noName, otherMethod, bomb}) {
    EXPECT_EQ(embeddedColourProfile(pngWithIccp(bad), PictureKind::png, profile),
              ProfileFound::broken);
    EXPECT_TRUE(profile.empty());
  }
}

TEST(PhotoColourProfile, TiffProfilesMustLieInsideTheFile) {
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
  appendLe(tiff, 34675, 2);
  appendLe(tiff, 7, 2);  // UNDEFINED
  appendLe(tiff, 6, 4);
  // Six bytes do not fit the 4-byte value field, so it holds an offset: 8 for the header, 2 for
  // the count, 12 for the entry and 4 for the next directory make 26.
  appendLe(tiff, 26, 4);
  appendLe(tiff, 0, 4);
  const std::string data = "sixby6";
  tiff.insert(tiff.end(), data.begin(), data.end());
  std::vector<uint8_t> profile;
  EXPECT_EQ(embeddedColourProfile(tiff, PictureKind::tiff, profile), ProfileFound::found);
  EXPECT_EQ(std::string(profile.begin(), profile.end()), data);
  // The profile needs bytes 26 to 31, and the file now ends after byte 30.
  tiff.pop_back();
  EXPECT_EQ(embeddedColourProfile(tiff, PictureKind::tiff, profile), ProfileFound::broken);
  EXPECT_EQ(embeddedColourProfile(tiffWithShort(false, 0x0112, 1), PictureKind::tiff, profile),
            ProfileFound::none);
}

}  // namespace
}  // namespace kolamo
