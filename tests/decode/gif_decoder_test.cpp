#include "decode/gif_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/buffer_bytes.h"
#include "support/fake_platform.h"

namespace kolamo {
namespace {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

constexpr const char* kEndOfFile = " * Warning - Unexpected end of file!\n";

// A distinct, never black colour for every index.
Rgb colourOf(int index) {
  return {static_cast<uint8_t>(7 * index + 1), static_cast<uint8_t>(13 * index + 2),
          static_cast<uint8_t>((29 * index + 3) | 1)};
}

Bytes palette(int entries) {
  Bytes out;
  for (int i = 0; i < entries; ++i) {
    const Rgb c = colourOf(i);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// The packed-field size bits for a colour table of `entries` (a power of two, 2..256).
int sizeBits(int entries) {
  int bits = 0;
  while ((2 << bits) < entries) ++bits;
  return bits;
}

void putWord(Bytes& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Packs codes least significant bit first, at the widths a GIF decoder reads them: m + 1 bits
// after a clear, one more each time the table reaches the next power of two, at most 12.
class CodePacker {
 public:
  explicit CodePacker(int minCodeSize) : m_(minCodeSize), clear_(1 << minCodeSize) { reset(); }

  void put(int code) {
    write(code, width_);
    if (code == clear_) return reset();
    if (code == clear_ + 1) return;
    if (first_) {
      first_ = false;
      return;
    }
    if (full_) return;
    if (++next_ == (1 << width_)) ++width_;
    if (width_ == 13) {
      width_ = 12;
      full_ = true;
    }
  }
  void put(std::initializer_list<int> codes) {
    for (int c : codes) put(c);
  }
  Bytes finish() {
    if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    bits_ = 0;
    return out_;
  }
  int width() const { return width_; }

 private:
  void reset() {
    width_ = m_ + 1;
    next_ = clear_ + 2;
    first_ = true;
    full_ = false;
  }
  void write(int code, int width) {
    acc_ |= static_cast<uint32_t>(code & ((1 << width) - 1)) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }

  int m_, clear_;
  int width_ = 0, next_ = 0;
  bool first_ = true, full_ = false;
  uint32_t acc_ = 0;
  int bits_ = 0;
  Bytes out_;
};

struct Encoded {
  std::vector<int> codes;
  int codesWhileFull = 0;  // codes sent after the table reached 4096 entries, before a clear
  int clears = 0;          // clear codes sent beyond the first
};

// Plain LZW. With the table full it keeps sending codes without adding entries and sends a
// clear after `fullCodesBeforeClear` of them (never when negative).
Encoded lzwEncode(const Bytes& indices, int minCodeSize, int fullCodesBeforeClear = -1) {
  const int clear = 1 << minCodeSize;
  Encoded e;
  std::map<int, int> table;
  int next = clear + 2;
  int fullRun = 0;
  e.codes.push_back(clear);
  int w = indices.empty() ? -1 : indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const int key = w * 256 + indices[i];
    if (auto it = table.find(key); it != table.end()) {
      w = it->second;
      continue;
    }
    e.codes.push_back(w);
    if (next < 4096) {
      table[key] = next++;
    } else {
      ++e.codesWhileFull;
      if (++fullRun == fullCodesBeforeClear) {
        e.codes.push_back(clear);
        ++e.clears;
        table.clear();
        next = clear + 2;
        fullRun = 0;
      }
    }
    w = indices[i];
  }
  if (w >= 0) e.codes.push_back(w);
  e.codes.push_back(clear + 1);
  return e;
}

Bytes packCodes(const std::vector<int>& codes, int minCodeSize) {
  CodePacker packer(minCodeSize);
  for (int c : codes) packer.put(c);
  return packer.finish();
}

// Data sub-blocks of at most `blockSize` bytes and the zero-length terminator.
Bytes subBlocks(const Bytes& data, size_t blockSize = 255) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    const size_t n = std::min(blockSize, data.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + at, data.begin() + at + n);
  }
  out.push_back(0);
  return out;
}

// The pieces of a GIF file, appended in the order called.
struct GifBuilder {
  Bytes bytes;

  GifBuilder& screen(int w, int h, int globalEntries = 0) {
    const std::string sig = "GIF89a";
    bytes.insert(bytes.end(), sig.begin(), sig.end());
    putWord(bytes, w);
    putWord(bytes, h);
    bytes.push_back(globalEntries ? static_cast<uint8_t>(0x80 | sizeBits(globalEntries)) : 0);
    bytes.push_back(0);  // background index: ignored
    bytes.push_back(0);  // aspect ratio
    return raw(palette(globalEntries));
  }
  GifBuilder& transparency(int index) {
    return raw({0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(index), 0});
  }
  // Descriptor, local table (`localTable` replaces the test palette when given), code size.
  GifBuilder& image(int left, int top, int w, int h, bool interlaced = false, int localEntries = 0,
                    const Bytes* localTable = nullptr) {
    bytes.push_back(0x2C);
    putWord(bytes, left);
    putWord(bytes, top);
    putWord(bytes, w);
    putWord(bytes, h);
    int packed = interlaced ? 0x40 : 0;
    if (localEntries) packed |= 0x80 | sizeBits(localEntries);
    bytes.push_back(static_cast<uint8_t>(packed));
    return raw(localTable ? *localTable : palette(localEntries));
  }
  GifBuilder& lzw(int minCodeSize, const Bytes& packed, size_t blockSize = 255) {
    bytes.push_back(static_cast<uint8_t>(minCodeSize));
    return raw(subBlocks(packed, blockSize));
  }
  GifBuilder& indices(int minCodeSize, const Bytes& values, size_t blockSize = 255) {
    return lzw(minCodeSize, packCodes(lzwEncode(values, minCodeSize).codes, minCodeSize),
               blockSize);
  }
  GifBuilder& trailer() { return raw({0x3B}); }
  GifBuilder& raw(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
};

struct Decoded {
  bool ok = false;
  Buffer pixels;
  uint32_t width = 7777;
  uint32_t height = 7777;
  std::string out;

  Rgb at(int x, int y) const {
    const size_t o = (static_cast<size_t>(y) * width + x) * 3;
    return {pixels[o], pixels[o + 1], pixels[o + 2]};
  }
};

Decoded decode(const Bytes& file, GifDecoderState& state, bool pinkAlpha = false) {
  FakePlatform platform;
  Console console(platform);
  Decoded d;
  d.ok = decodeGif(file, state, console, d.pixels, d.width, d.height, pinkAlpha);
  d.out = platform.out;
  // The contract: a screen-sized buffer on success, nothing on failure.
  EXPECT_EQ(d.pixels.size(), d.ok ? size_t{d.width} * d.height * 3 : 0);
  return d;
}

Decoded decode(const Bytes& file, bool pinkAlpha = false) {
  auto state = std::make_unique<GifDecoderState>();
  return decode(file, *state, pinkAlpha);
}

constexpr Rgb kBlack{0, 0, 0};

// Pseudo-random indices below `colours`, the same on every run.
Bytes noise(size_t count, int colours, uint32_t seed) {
  Bytes out(count);
  for (auto& v : out) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>((seed >> 16) % colours);
  }
  return out;
}

void expectRowsOf(const Decoded& d, const Bytes& values, int w, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(d.at(x, y), colourOf(values[y * w + x])) << "at " << x << "," << y;
    }
  }
}

TEST(GifDecoder, DrawsTheImageAtItsPlaceOnABlackScreen) {
  // Screen 5x4; a 2x2 image at left 1, top 2 with indices 0 1 / 2 3.
  const Bytes file =
      GifBuilder().screen(5, 4, 4).image(1, 2, 2, 2).indices(2, {0, 1, 2, 3}).trailer().bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 5u);
  EXPECT_EQ(d.height, 4u);
  EXPECT_EQ(d.out, "");
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x <= 2 && y >= 2;
      const Rgb want = inside ? colourOf((y - 2) * 2 + (x - 1)) : kBlack;
      EXPECT_EQ(d.at(x, y), want) << x << "," << y;
    }
  }
}

TEST(GifDecoder, InterlacedRowsFollowTheFourPasses) {
  struct Case {
    int height;
    std::vector<int> rows;  // the screen row of the n-th row in the stream
  } cases[] = {
      {1, {0}},
      {2, {0, 1}},
      {3, {0, 2, 1}},
      {5, {0, 4, 2, 1, 3}},
      {8, {0, 4, 2, 6, 1, 3, 5, 7}},
      {12, {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9, 11}},
  };
  for (const Case& c : cases) {
    Bytes values;
    for (int i = 0; i < c.height; ++i) values.push_back(static_cast<uint8_t>(i));
    const Bytes file = GifBuilder()
                           .screen(1, c.height, 16)
                           .image(0, 0, 1, c.height, true)
                           .indices(4, values)
                           .trailer()
                           .bytes;
    const Decoded d = decode(file);
    ASSERT_TRUE(d.ok) << c.height;
    for (int i = 0; i < c.height; ++i) {
      EXPECT_EQ(d.at(0, c.rows[i]), colourOf(i)) << "height " << c.height << " stream row " << i;
    }
  }
}

TEST(GifDecoder, InterlacedImageBelowTheTopKeepsItsPasses) {
  // Rows 0, 2, 1 of a 2-wide image of height 3 at top 1 on a 2x5 screen; the last row stays black.
  const Bytes file = GifBuilder()
                         .screen(2, 5, 8)
                         .image(0, 1, 2, 3, true)
                         .indices(3, {1, 2, 3, 4, 5, 6})
                         .trailer()
                         .bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  const int want[5][2] = {{-1, -1}, {1, 2}, {5, 6}, {3, 4}, {-1, -1}};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(d.at(x, y), want[y][x] < 0 ? kBlack : colourOf(want[y][x])) << x << "," << y;
    }
  }
}

TEST(GifDecoder, FullTableKeepsTwelveBitCodesUntilTheClear) {
  struct Case {
    int minCodeSize;
    int colours;
    size_t blockSize;
  } cases[] = {{2, 4, 255}, {2, 4, 7}, {5, 32, 255}, {8, 256, 1}, {11, 256, 255}};
  for (const Case& c : cases) {
    const int w = 200, h = 150;
    const Bytes values = noise(w * h, c.colours, 99 + c.minCodeSize);
    const Encoded e = lzwEncode(values, c.minCodeSize, 500);
    // The stream really runs with a full table and clears it again.
    ASSERT_GE(e.codesWhileFull, 500) << c.minCodeSize;
    ASSERT_GE(e.clears, 1) << c.minCodeSize;
    const Bytes file = GifBuilder()
                           .screen(w, h, c.colours)
                           .image(0, 0, w, h)
                           .lzw(c.minCodeSize, packCodes(e.codes, c.minCodeSize), c.blockSize)
                           .trailer()
                           .bytes;
    const Decoded d = decode(file);
    ASSERT_TRUE(d.ok);
    expectRowsOf(d, values, w, h);
  }
}

TEST(GifDecoder, CodeEqualToTheNextFreeOneRepeatsThePreviousStringPlusItsFirstIndex) {
  // m = 2: clear 4, end 5, first free code 6. "0" then 6 = "00"; then 7 = "00"+"0" (6's string
  // plus its own first index); then 1 and 9 = "1" + "1".
  CodePacker codes(2);
  codes.put({4, 0, 6, 7, 1, 9, 5});
  const Bytes file =
      GifBuilder().screen(9, 1, 4).image(0, 0, 9, 1).lzw(2, codes.finish()).trailer().bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  const int want[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(d.at(x, 0), colourOf(want[x])) << x;
}

TEST(GifDecoder, CutOffImageDataKeepsWhatWasDecodedAndLeavesTheRestBlack) {
  const int w = 4, h = 60;
  const Bytes values = noise(w * h, 4, 5);
  const Bytes head = GifBuilder().screen(w, h, 4).image(0, 0, w, h).bytes;
  Bytes file = GifBuilder().screen(w, h, 4).image(0, 0, w, h).indices(2, values).bytes;
  file.resize(head.size() + 1 + 1 + 20);  // code size, block length, 20 data bytes
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.out, "");
  expectRowsOf(d, values, w, 6);
  for (int y = h - 20; y < h; ++y) {
    for (int x = 0; x < w; ++x) ASSERT_EQ(d.at(x, y), kBlack) << x << "," << y;
  }
}

TEST(GifDecoder, EndOfFileWhereABlockShouldBeginWarnsAndFails) {
  const Bytes header = GifBuilder().screen(3, 2, 4).bytes;
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"after the colour table", header},
      {"after a graphic control extension", GifBuilder{header}.transparency(1).bytes},
      {"after junk bytes", GifBuilder{header}.raw({0x00, 0x55}).bytes},
      {"inside a comment extension", GifBuilder{header}.raw({0x21, 0xFE, 10, 'a', 'b'}).bytes},
      {"inside a graphic control extension", GifBuilder{header}.raw({0x21, 0xF9, 4, 1}).bytes},
      {"after an extension label", GifBuilder{header}.raw({0x21}).bytes},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(c.file);
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_EQ(d.out, kEndOfFile) << c.what;
    EXPECT_EQ(d.width, 3u) << c.what;
    EXPECT_EQ(d.height, 2u) << c.what;
  }
}

TEST(GifDecoder, EndlessExtensionSubBlocksEndAtTheEndOfTheFile) {
  GifBuilder b;
  b.screen(2, 2).raw({0x21, 0xFF});
  for (int i = 0; i < 2000; ++i) b.raw(Bytes(256, 0xFF));  // length 255 and 255 bytes, no end
  const Decoded d = decode(b.bytes);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.out, kEndOfFile);
}

TEST(GifDecoder, ShortHeadersFailSilently) {
  const Bytes full = GifBuilder().screen(3, 2, 4).bytes;  // 13 header bytes and 12 table bytes
  struct Case {
    const char* what;
    Bytes file;
    uint32_t width;
  } cases[] = {
      {"empty", {}, 7777},
      {"not a GIF", {'G', 'I', 'X', '8', '9', 'a', 3, 0, 2, 0, 0, 0, 0, 0x3B}, 7777},
      {"inside the screen size", Bytes(full.begin(), full.begin() + 9), 7777},
      {"before the packed field", Bytes(full.begin(), full.begin() + 10), 3},
      {"inside the colour table", Bytes(full.begin(), full.begin() + 24), 3},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(c.file);
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_EQ(d.out, "") << c.what;
    EXPECT_EQ(d.width, c.width) << c.what;
  }
}

TEST(GifDecoder, EmptyOrOversizedScreensDeliverNoPixels) {
  const std::pair<int, int> sizes[] = {{0, 5}, {5, 0}, {65535, 65535}, {16385, 16384}};
  for (auto [w, h] : sizes) {
    const Decoded d = decode(GifBuilder().screen(w, h).trailer().bytes);
    EXPECT_FALSE(d.ok) << w << "x" << h;
    EXPECT_EQ(d.width, static_cast<uint32_t>(w));
    EXPECT_EQ(d.height, static_cast<uint32_t>(h));
    EXPECT_EQ(d.out, "");
  }
}

TEST(GifDecoder, TrailerBeforeAnyImageGivesTheBlackScreen) {
  const Decoded d = decode(GifBuilder().screen(4, 3, 2).transparency(0).trailer().bytes);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, Bytes(4 * 3 * 3, 0));
  EXPECT_EQ(d.out, "");
}

TEST(GifDecoder, ColourTableSurvivesIntoTheNextFile) {
  auto state = std::make_unique<GifDecoderState>();
  const Bytes bare =
      GifBuilder().screen(4, 1).image(0, 0, 4, 1).indices(2, {0, 1, 2, 3}).trailer().bytes;
  // Never set: every index is black.
  Decoded d = decode(bare, *state);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, Bytes(12, 0));
  // A file with a global table of 4 entries and a local one of 2: the local table overwrites
  // entries 0 and 1 only.
  const Bytes local{9, 9, 9, 8, 8, 8};
  const Bytes both = GifBuilder()
                         .screen(4, 1, 4)
                         .image(0, 0, 4, 1, false, 2, &local)
                         .indices(2, {0, 1, 2, 3})
                         .trailer()
                         .bytes;
  d = decode(both, *state);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.at(0, 0), (Rgb{9, 9, 9}));
  EXPECT_EQ(d.at(1, 0), (Rgb{8, 8, 8}));
  EXPECT_EQ(d.at(2, 0), colourOf(2));
  EXPECT_EQ(d.at(3, 0), colourOf(3));
  // A file that ends early does not disturb the next one, which has no table at all.
  EXPECT_FALSE(decode(GifBuilder().screen(4, 1).bytes, *state).ok);
  d = decode(bare, *state);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.out, "");
  EXPECT_EQ(d.at(0, 0), (Rgb{9, 9, 9}));
  EXPECT_EQ(d.at(3, 0), colourOf(3));
}

TEST(GifDecoder, TransparentIndexStaysBlackAndHoldsForOneFileOnly) {
  auto state = std::make_unique<GifDecoderState>();
  const Bytes values{0, 1, 2, 1};
  Decoded d = decode(GifBuilder()
                         .screen(4, 1, 4)
                         .transparency(1)
                         .image(0, 0, 4, 1)
                         .indices(2, values)
                         .trailer()
                         .bytes,
                     *state);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.at(0, 0), colourOf(0));
  EXPECT_EQ(d.at(1, 0), kBlack);
  EXPECT_EQ(d.at(2, 0), colourOf(2));
  EXPECT_EQ(d.at(3, 0), kBlack);
  // A graphic control extension without the transparency flag, in the next file.
  d = decode(GifBuilder()
                 .screen(4, 1, 4)
                 .raw({0x21, 0xF9, 4, 0, 0, 0, 1, 0})
                 .image(0, 0, 4, 1)
                 .indices(2, values)
                 .trailer()
                 .bytes,
             *state);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.at(1, 0), colourOf(1));
}

// With pinkalpha the first image's transparent pixels are the key colour, wherever its pixels
// land (also past the screen's right edge, on the next row); the screen around the image, the
// rows the data never reached, a later frame and a later transparency stay as without it.
TEST(GifDecoder, PinkalphaKeysOnlyTheFirstImagesTransparentPixels) {
  constexpr Rgb kKey{255, 0, 255};
  const Bytes file = GifBuilder()
                         .screen(5, 4, 4)
                         .transparency(1)
                         .image(1, 1, 5, 1)  // its last pixel lands at the start of row 2
                         .indices(2, {0, 1, 2, 1, 1})
                         .transparency(2)
                         .image(0, 0, 5, 4)
                         .indices(2, Bytes(20, 3))
                         .trailer()
                         .bytes;
  const Decoded plain = decode(file);
  const Decoded keyed = decode(file, true);
  ASSERT_TRUE(plain.ok);
  ASSERT_TRUE(keyed.ok);
  ASSERT_EQ(keyed.pixels.size(), plain.pixels.size());
  const std::vector<std::pair<int, int>> transparent{{2, 1}, {4, 1}, {0, 2}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE("at " + std::to_string(x) + "," + std::to_string(y));
      const bool isTransparent =
          std::find(transparent.begin(), transparent.end(), std::pair{x, y}) != transparent.end();
      EXPECT_EQ(keyed.at(x, y), isTransparent ? kKey : plain.at(x, y));
      if (isTransparent) {
        EXPECT_EQ(plain.at(x, y), kBlack);
      }
    }
  }
  EXPECT_EQ(keyed.at(1, 1), colourOf(0));
  EXPECT_EQ(keyed.at(3, 1), colourOf(2));
  EXPECT_EQ(keyed.at(0, 0), kBlack);  // outside the image
  EXPECT_EQ(keyed.at(1, 2), kBlack);

  // Without a transparent index nothing is keyed, and a file cut inside its data keeps the
  // undecoded rest black.
  const Bytes opaque = GifBuilder().screen(2, 1, 4).image(0, 0, 2, 1).indices(2, {1, 3}).bytes;
  EXPECT_EQ(decode(opaque, true).pixels, decode(opaque).pixels);
  Bytes cut = GifBuilder()
                  .screen(40, 40, 4)
                  .transparency(1)
                  .image(0, 0, 40, 40)
                  .indices(2, noise(1600, 4, 5))
                  .bytes;
  cut.resize(cut.size() / 2);
  const Decoded cutPlain = decode(cut);
  const Decoded cutKeyed = decode(cut, true);
  ASSERT_TRUE(cutKeyed.ok);
  EXPECT_EQ(cutKeyed.at(39, 39), kBlack);
  int keyedPixels = 0;
  for (size_t i = 0; i < cutKeyed.pixels.size(); i += 3) {
    const Rgb k{cutKeyed.pixels[i], cutKeyed.pixels[i + 1], cutKeyed.pixels[i + 2]};
    const Rgb p{cutPlain.pixels[i], cutPlain.pixels[i + 1], cutPlain.pixels[i + 2]};
    if (k != p) {
      EXPECT_EQ(k, kKey);
      EXPECT_EQ(p, kBlack);
      ++keyedPixels;
    }
  }
  EXPECT_GT(keyedPixels, 100);
}

TEST(GifDecoder, NoClippingAtTheRightEdgeOnlyAtTheBufferEnd) {
  // Screen 3x2, image 2x3 at left 2: each row's second pixel lands at the start of the next
  // screen row; rows below the screen are dropped.
  const Bytes file =
      GifBuilder().screen(3, 2, 8).image(2, 0, 2, 3).indices(3, {1, 2, 3, 4, 5, 6}).trailer().bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.at(2, 0), colourOf(1));
  EXPECT_EQ(d.at(0, 1), colourOf(2));
  EXPECT_EQ(d.at(2, 1), colourOf(3));
  EXPECT_EQ(d.at(1, 0), kBlack);
  EXPECT_EQ(d.at(1, 1), kBlack);
  EXPECT_EQ(d.at(0, 0), kBlack);
}

TEST(GifDecoder, MinimumCodeSizeOutsideTwoToElevenIsRefused) {
  for (int m : {0, 1, 12, 13, 255}) {
    const Bytes file =
        GifBuilder().screen(2, 1, 2).image(0, 0, 2, 1).lzw(m, {0x00, 0x00, 0x00}).trailer().bytes;
    const Decoded d = decode(file);
    EXPECT_FALSE(d.ok) << m;
    EXPECT_EQ(d.out, "") << m;
    EXPECT_EQ(d.width, 2u) << m;
  }
  // A file cut before the code size reads the end of the file there and is refused the same way.
  const Decoded cut = decode(GifBuilder().screen(2, 1, 2).image(0, 0, 2, 1).bytes);
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.out, "");
}

TEST(GifDecoder, DamagedCodesEndTheImageWithWhatWasDrawn) {
  struct Case {
    const char* what;
    std::vector<int> codes;  // m = 2: clear 4, end 5, first free 6
    int drawn;               // pixels of index 1 drawn before the image ends
  } cases[] = {
      {"code above the next free one", {4, 1, 1, 1, 12, 1, 5}, 3},
      {"first code after the clear is the end code", {4, 5, 1, 5}, 0},
      {"first code is not yet in the table", {4, 6, 1, 5}, 0},
      {"code after a later clear is not a root", {4, 1, 4, 7, 1, 5}, 1},
      {"repeated clear codes are skipped", {4, 4, 4, 1, 1, 5}, 2},
      {"end code stops before anything else", {4, 1, 5, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    const Bytes file = GifBuilder()
                           .screen(5, 1, 4)
                           .image(0, 0, 5, 1)
                           .lzw(2, packCodes(c.codes, 2))
                           .trailer()
                           .bytes;
    const Decoded d = decode(file);
    ASSERT_TRUE(d.ok) << c.what;
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(d.at(x, 0), x < c.drawn ? colourOf(1) : kBlack) << c.what << " at " << x;
    }
  }
}

TEST(GifDecoder, ZeroLengthBlockInsideTheDataIsReadThroughAsData) {
  // The length byte is only consulted when a sub-block is used up: after a zero-length block the
  // bytes that follow are taken as data without further length bytes.
  const Bytes values = noise(64, 4, 3);
  const Bytes data = packCodes(lzwEncode(values, 2).codes, 2);
  ASSERT_GT(data.size(), 6u);
  Bytes stream{5};
  stream.insert(stream.end(), data.begin(), data.begin() + 5);
  stream.push_back(0);
  stream.insert(stream.end(), data.begin() + 5, data.end());
  const Bytes file = GifBuilder().screen(8, 8, 4).image(0, 0, 8, 8).raw({2}).raw(stream).bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  expectRowsOf(d, values, 8, 8);
}

TEST(GifDecoder, OnlyTheFirstImageIsDecoded) {
  const Bytes file = GifBuilder()
                         .screen(2, 1, 4)
                         .image(0, 0, 2, 1)
                         .indices(2, {1, 2})
                         .transparency(1)
                         .image(0, 0, 2, 1)
                         .indices(2, {3, 3})
                         .trailer()
                         .bytes;
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.at(0, 0), colourOf(1));
  EXPECT_EQ(d.at(1, 0), colourOf(2));
}

Bytes readFixture(const std::string& name) {
  std::ifstream in(std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/gif/" + name,
                   std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Pixels and size of a binary PPM as the fixture script writes it.
bool readPpm(const Bytes& ppm, uint32_t& w, uint32_t& h, Bytes& pixels) {
  const std::string text(ppm.begin(), ppm.end());
  int maxValue = 0, consumed = 0;
  if (std::sscanf(text.c_str(), "P6 %u %u %d%n", &w, &h, &maxValue, &consumed) != 3) return false;
  pixels.assign(ppm.begin() + consumed + 1, ppm.end());
  return maxValue == 255 && pixels.size() == size_t{w} * h * 3;
}

TEST(GifDecoder, MatchesAnIndependentDecoderOnImageMagickFiles) {
  for (const char* name : {"static", "interlaced", "animated"}) {
    const Bytes gif = readFixture(std::string(name) + ".gif");
    uint32_t w = 0, h = 0;
    Bytes want;
    ASSERT_TRUE(readPpm(readFixture(std::string(name) + ".ppm"), w, h, want)) << name;
    const Decoded d = decode(gif);
    ASSERT_TRUE(d.ok) << name;
    EXPECT_EQ(d.width, w) << name;
    EXPECT_EQ(d.height, h) << name;
    EXPECT_TRUE(d.pixels == want) << name;
    EXPECT_EQ(d.out, "") << name;
  }
}

}  // namespace
}  // namespace kolamo
