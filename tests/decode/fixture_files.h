// What the decoder tests share: the committed fixture files and their reference pictures, byte
// builders for made-up files, and the checks of our own readers.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decoded_picture.h"
#include "support/buffer_bytes.h"

namespace kolamo {

using Bytes = std::vector<uint8_t>;

// A reference picture: width x height RGB pixels, rows top-down.
struct Ppm {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes pixels;
};

// One folder of committed fixtures, tests/fixtures/<area>/.
struct FixtureFolder {
  std::string area;

  // The file's bytes; empty when it is missing.
  Bytes file(const std::string& name) const {
    std::ifstream in(std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/" + area + "/" + name,
                     std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // A binary PPM with a plain "P6 W H 255" header, as the fixture scripts write them beside
  // the pictures; 0 x 0 without pixels when the file is missing or has another form.
  Ppm ppm(const std::string& name) const {
    const Bytes bytes = file(name);
    Ppm p;
    int consumed = 0;
    const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 32));
    if (std::sscanf(head.c_str(), "P6 %u %u 255%n", &p.width, &p.height, &consumed) == 2 &&
        consumed > 0 && static_cast<size_t>(consumed) < bytes.size()) {
      p.pixels.assign(bytes.begin() + consumed + 1, bytes.end());
    }
    if (p.pixels.size() != size_t{p.width} * p.height * 3) p = {};
    return p;
  }
};

// `count` bytes of `value`, least significant first.
inline void appendLe(Bytes& b, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// `count` bytes of `value`, most significant first.
inline void appendBe(Bytes& b, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A PNG chunk with its length and a valid CRC.
inline void appendPngChunk(Bytes& png, std::string_view type, const Bytes& data) {
  appendBe(png, static_cast<uint32_t>(data.size()), 4);
  const size_t start = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  appendBe(png, static_cast<uint32_t>(crc32(0, png.data() + start, png.size() - start)), 4);
}

// The signature and a valid IHDR of an 8-bit RGB picture; with data, a few bytes of IDAT and
// IEND follow (too few for any picture: reading the pixels fails).
inline Bytes pngHeader(uint32_t width, uint32_t height, bool withData = false) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  appendBe(ihdr, width, 4);
  appendBe(ihdr, height, 4);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  appendPngChunk(png, "IHDR", ihdr);
  if (withData) {
    appendPngChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    appendPngChunk(png, "IEND", {});
  }
  return png;
}

// The result of one call of a reader.
struct ReadOutcome {
  bool ok = false;
  ReadError error = static_cast<ReadError>(-1);  // no code: the reader must set one
  DecodedPicture picture;
};

// One of our own readers (readBmp, readPcx, readPsd, readTga) and the checks its tests share.
struct ReaderUnderTest {
  bool (*reader)(std::span<const uint8_t>, DecodedPicture&, ReadError&);

  ReadOutcome read(std::span<const uint8_t> file) const {
    ReadOutcome o;
    o.ok = reader(file, o.picture, o.error);
    return o;
  }

  // The read succeeds with exactly this size and these pixels.
  void expectPixels(std::span<const uint8_t> file, uint32_t width, uint32_t height,
                    const Bytes& rgb) const {
    const ReadOutcome o = read(file);
    ASSERT_TRUE(o.ok) << "error " << static_cast<int32_t>(o.error);
    EXPECT_EQ(o.error, ReadError::none);
    EXPECT_EQ(o.picture.width, width);
    EXPECT_EQ(o.picture.height, height);
    EXPECT_EQ(o.picture.pixels, rgb);
  }

  // The read fails with this error and leaves no pixels.
  void expectFailure(std::span<const uint8_t> file, ReadError error) const {
    const ReadOutcome o = read(file);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, error);
    EXPECT_FALSE(o.picture.hasPixels());
  }
};

}  // namespace kolamo
