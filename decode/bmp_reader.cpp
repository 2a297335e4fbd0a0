// Windows and OS/2 bitmaps: the 40-byte and 12-byte information headers only.
//
// Decisions for damaged files:
// - palette indices beyond the palette read as black; the palette is held as 256 entries so no
//   index can reach outside it. A palette is never read past the start of the pixel data, and
//   a data offset that points into the headers means the data follows the palette;
// - uncompressed data must hold every row (the padding of the last row may be missing), else the
//   read fails before anything is allocated;
// - RLE runs and absolute blocks past the row end are clipped; a delta or line end that moves past
//   the last row ends the picture as decoded so far; pixels the stream skips stay black. A stream
//   that runs out before its end-of-bitmap mark while rows are still missing fails (truncated).
//
// Transparency, for pinkAlpha: of the headers read here, only the 40-byte one with 32-bit pixels
// and no masks (BI_RGB) has room for an alpha byte, the fourth of each pixel, which that header
// calls reserved. Writers that keep alpha there (Pillow, Photoshop, many converters) are met as
// often as writers that leave it 0 for opaque pixels, so the byte is taken as alpha, as web
// browsers take it, when at least one pixel of the picture has it non-zero; a pixel whose alpha
// is then below 128 becomes (255, 0, 255). With bit-field masks (three masks after the 40-byte
// header, none for alpha), 16-bit pixels (whose spare bit is no alpha either), palettes and the
// OS/2 header, every pixel is opaque; the 108- and 124-byte headers, which have an alpha mask,
// are refused as before.
#include <algorithm>
#include <array>

#include "decode/byte_cursor.h"
#include "decode/format_readers.h"
#include "decode/picture_buffer.h"
#include "decode/read_error.h"
#include "decode/reader_frame.h"

namespace kolamo {
namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kInfoHeader = 40;

using Palette = std::array<std::array<uint8_t, 3>, 256>;

struct BmpHeader {
  uint32_t dataOffset = 0;
  uint32_t infoSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool sized = false;  // width and height were read and are usable
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = kRgb;
  uint32_t coloursUsed = 0;
  bool pinkAlpha = false;  // asked for: transparent pixels become the key colour
  bool keyAlpha = false;   // pinkAlpha, and the fourth byte of the pixels is alpha
};

// One bit-field channel: the value under `mask`, shifted down and scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    max = mask >> shift;
  }
  uint8_t operator()(uint32_t pixel) const {
    if (max == 0) return 0;
    return static_cast<uint8_t>(uint64_t{(pixel & mask) >> shift} * 255 / max);
  }
};

ReadError readSizes(ByteCursor& in, BmpHeader& h) {
  if (h.infoSize == kCoreHeader) {
    uint16_t w = 0, ht = 0;
    if (!in.le16(w) || !in.le16(ht)) return ReadError::truncated;
    h.width = w;
    h.height = ht;
  } else {
    int32_t w = 0, ht = 0;
    if (!in.le32(w) || !in.le32(ht)) return ReadError::truncated;
    if (w <= 0 || ht == 0 || ht == INT32_MIN) return ReadError::corrupt;
    h.width = static_cast<uint32_t>(w);
    h.topDown = ht < 0;
    h.height = static_cast<uint32_t>(ht < 0 ? -ht : ht);
  }
  if (h.width == 0 || h.height == 0) return ReadError::corrupt;
  h.sized = true;
  return ReadError::none;
}

// The file header and the information header up to the colour count.
ReadError readHeader(ByteCursor& in, BmpHeader& h) {
  uint8_t b = 0, m = 0;
  if (!in.u8(b) || !in.u8(m)) return ReadError::truncated;
  if (b != 'B' || m != 'M') return ReadError::corrupt;
  if (!in.skip(8) || !in.le32(h.dataOffset) || !in.le32(h.infoSize)) return ReadError::truncated;
  // The 64-byte OS/2 2.x header starts like the 40-byte one, so its size is still known.
  if (h.infoSize != kCoreHeader && h.infoSize < kInfoHeader) return ReadError::unsupported;
  if (const ReadError e = readSizes(in, h); e != ReadError::none) return e;
  if (h.infoSize != kCoreHeader && h.infoSize != kInfoHeader) return ReadError::unsupported;
  uint16_t planes = 0;
  if (!in.le16(planes) || !in.le16(h.bitCount)) return ReadError::truncated;
  if (h.infoSize == kInfoHeader) {
    if (!in.le32(h.compression) || !in.skip(12) || !in.le32(h.coloursUsed) || !in.skip(4)) {
      return ReadError::truncated;
    }
  }
  return ReadError::none;
}

ReadError checkVariant(const BmpHeader& h) {
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return ReadError::unsupported;
  }
  const bool fits = h.compression == kRgb || (h.compression == kRle8 && h.bitCount == 8) ||
                    (h.compression == kRle4 && h.bitCount == 4) ||
                    (h.compression == kBitFields && (h.bitCount == 16 || h.bitCount == 32));
  if (!fits) return ReadError::unsupported;
  // Run-length data is defined bottom-up only.
  if (h.topDown && (h.compression == kRle8 || h.compression == kRle4))
    return ReadError::unsupported;
  return checkPictureSize(h.width, h.height);
}

// The masks that follow a 40-byte header, or the defaults: 5-5-5 and 8-8-8.
ReadError readMasks(ByteCursor& in, const BmpHeader& h, std::array<Channel, 3>& rgb) {
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (h.bitCount == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  if (h.compression == kBitFields) {
    for (uint32_t& mask : masks) {
      if (!in.le32(mask)) return ReadError::truncated;
    }
  }
  for (int i = 0; i < 3; ++i) rgb[i] = Channel(masks[i]);
  return ReadError::none;
}

ReadError readPalette(ByteCursor& in, const BmpHeader& h, Palette& palette) {
  palette = {};
  if (h.bitCount > 8) return ReadError::none;
  const uint32_t most = 1u << h.bitCount;
  uint32_t count = h.coloursUsed == 0 ? most : std::min(h.coloursUsed, most);
  const uint32_t entrySize = h.infoSize == kCoreHeader ? 3 : 4;
  // Some writers store fewer entries than the colour count implies; the pixel data then starts
  // where the palette ends.
  if (h.dataOffset >= in.position()) {
    count = static_cast<uint32_t>(
        std::min<uint64_t>(count, (h.dataOffset - in.position()) / entrySize));
  }
  std::span<const uint8_t> bytes;
  if (!in.take(uint64_t{count} * entrySize, bytes)) return ReadError::truncated;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &bytes[size_t(i) * entrySize];
    palette[i] = {e[2], e[1], e[0]};
  }
  return ReadError::none;
}

void convertIndexed(const uint8_t* src, uint8_t* dst, uint32_t width, int bits,
                    const Palette& palette) {
  const int perByte = 8 / bits;
  const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
  for (uint32_t x = 0; x < width; ++x) {
    const int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
    const auto& c = palette[(src[x / perByte] >> shift) & mask];
    std::copy(c.begin(), c.end(), dst + size_t{x} * 3);
  }
}

void convertMasked(const uint8_t* src, uint8_t* dst, uint32_t width, int bytes,
                   const std::array<Channel, 3>& rgb) {
  for (uint32_t x = 0; x < width; ++x, src += bytes, dst += 3) {
    uint32_t pixel = src[0] | (src[1] << 8);
    if (bytes == 4) pixel |= (uint32_t{src[2]} << 16) | (uint32_t{src[3]} << 24);
    dst[0] = rgb[0](pixel);
    dst[1] = rgb[1](pixel);
    dst[2] = rgb[2](pixel);
  }
}

void convertBgr(const uint8_t* src, uint8_t* dst, uint32_t width, int bytes) {
  for (uint32_t x = 0; x < width; ++x, src += bytes, dst += 3) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
  }
}

struct RowFormat {
  const BmpHeader& header;
  const Palette& palette;
  const std::array<Channel, 3>& rgb;
};

void keyTransparent(const uint8_t* src, uint8_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
    if (src[3] < 128) dst[0] = 255, dst[1] = 0, dst[2] = 255;
  }
}

void convertRow(const RowFormat& f, const uint8_t* src, uint8_t* dst) {
  const BmpHeader& h = f.header;
  if (h.bitCount <= 8) return convertIndexed(src, dst, h.width, h.bitCount, f.palette);
  if (h.bitCount == 24) return convertBgr(src, dst, h.width, 3);
  if (h.bitCount == 32 && h.compression == kRgb) {
    convertBgr(src, dst, h.width, 4);
    if (h.keyAlpha) keyTransparent(src, dst, h.width);
    return;
  }
  convertMasked(src, dst, h.width, h.bitCount / 8, f.rgb);
}

// True when a pixel of the 32-bit rows that follow has a non-zero fourth byte.
bool anyAlpha(std::span<const uint8_t> data, const BmpHeader& h) {
  const uint64_t stride = uint64_t{h.width} * 4;
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint8_t* row = data.data() + y * stride;
    for (uint32_t x = 0; x < h.width; ++x) {
      if (row[size_t{x} * 4 + 3] != 0) return true;
    }
  }
  return false;
}

ReadError readUncompressed(ByteCursor& in, const RowFormat& f, DecodedPicture& out) {
  const BmpHeader& h = f.header;
  const uint64_t used = (uint64_t{h.width} * h.bitCount + 7) / 8;
  const uint64_t stride = (uint64_t{h.width} * h.bitCount + 31) / 32 * 4;
  if (in.remaining() < stride * (h.height - 1) + used) return ReadError::truncated;
  if (const ReadError e = allocatePixels(out.pixels, h.width, h.height); e != ReadError::none)
    return e;
  const size_t rowBytes = size_t{h.width} * 3;
  for (uint32_t y = 0; y < h.height; ++y) {
    std::span<const uint8_t> row;
    if (!in.take(used, row)) return ReadError::truncated;
    const uint32_t target = h.topDown ? y : h.height - 1 - y;
    convertRow(f, row.data(), out.pixels.data() + target * rowBytes);
    if (y + 1 < h.height && !in.skip(stride - used)) return ReadError::truncated;
  }
  return ReadError::none;
}

// Writes RLE output into a bottom-up picture, clipping at the row end.
class RleTarget {
 public:
  RleTarget(DecodedPicture& out, const BmpHeader& h, const Palette& palette)
      : out_(out), h_(h), palette_(palette) {}

  void put(uint8_t index) {
    if (x_ < h_.width && y_ < h_.height) {
      const size_t at = (size_t{h_.height - 1 - y_} * h_.width + x_) * 3;
      std::copy(palette_[index].begin(), palette_[index].end(), out_.pixels.data() + at);
    }
    if (x_ < h_.width) ++x_;
  }
  void endLine() {
    x_ = 0;
    ++y_;
  }
  void move(uint8_t dx, uint8_t dy) {
    x_ = std::min(h_.width, x_ + dx);
    y_ += dy;
  }
  bool done() const { return y_ >= h_.height; }

 private:
  DecodedPicture& out_;
  const BmpHeader& h_;
  const Palette& palette_;
  uint32_t x_ = 0;
  uint32_t y_ = 0;
};

void putPixels(RleTarget& t, uint8_t value, uint32_t count, bool fourBit) {
  for (uint32_t i = 0; i < count; ++i) {
    t.put(fourBit ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
  }
}

// An absolute block of `count` pixels, padded to a 16-bit boundary.
bool putAbsolute(ByteCursor& in, RleTarget& t, uint8_t count, bool fourBit) {
  const uint32_t bytes = fourBit ? (count + 1u) / 2 : count;
  std::span<const uint8_t> data;
  if (!in.take(bytes, data) || !in.skip(bytes % 2)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t b = data[fourBit ? i / 2 : i];
    t.put(fourBit ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
  }
  return true;
}

ReadError readRle(ByteCursor& in, const BmpHeader& h, const Palette& palette, DecodedPicture& out) {
  if (const ReadError e = allocatePixels(out.pixels, h.width, h.height); e != ReadError::none)
    return e;
  std::fill(out.pixels.begin(), out.pixels.end(), uint8_t{0});  // skipped pixels stay black
  const bool fourBit = h.compression == kRle4;
  RleTarget t(out, h, palette);
  while (!t.done()) {
    uint8_t count = 0, value = 0;
    if (!in.u8(count) || !in.u8(value)) return ReadError::truncated;
    if (count > 0) {
      putPixels(t, value, count, fourBit);
    } else if (value == 0) {
      t.endLine();
    } else if (value == 1) {
      return ReadError::none;
    } else if (value == 2) {
      uint8_t dx = 0, dy = 0;
      if (!in.u8(dx) || !in.u8(dy)) return ReadError::truncated;
      t.move(dx, dy);
    } else if (!putAbsolute(in, t, value, fourBit)) {
      return ReadError::truncated;
    }
  }
  return ReadError::none;
}

ReadError decode(std::span<const uint8_t> file, BmpHeader& h, DecodedPicture& out) {
  ByteCursor in(file);
  if (const ReadError e = readHeader(in, h); e != ReadError::none) return e;
  if (const ReadError e = checkVariant(h); e != ReadError::none) return e;
  std::array<Channel, 3> rgb;
  if (h.bitCount == 16 || h.bitCount == 32) {
    if (const ReadError e = readMasks(in, h, rgb); e != ReadError::none) return e;
  }
  Palette palette;
  if (const ReadError e = readPalette(in, h, palette); e != ReadError::none) return e;
  // An offset into the headers is taken to mean the data follows the palette.
  if (!in.seek(std::max<uint64_t>(h.dataOffset, in.position()))) return ReadError::truncated;
  if (h.compression == kRle8 || h.compression == kRle4) return readRle(in, h, palette, out);
  if (h.pinkAlpha && h.infoSize == kInfoHeader && h.bitCount == 32 && h.compression == kRgb) {
    ByteCursor rows = in;
    std::span<const uint8_t> data;
    h.keyAlpha = rows.take(uint64_t{h.width} * 4 * h.height, data) && anyAlpha(data, h);
  }
  return readUncompressed(in, RowFormat{h, palette, rgb}, out);
}

}  // namespace

bool readBmp(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error, bool pinkAlpha) {
  BmpHeader start;
  start.pinkAlpha = pinkAlpha;
  return runFormatReader(file, out, error, decode, start);
}

bool bmpDimensions(std::span<const uint8_t> file, Dimensions& out) {
  return headerDimensions(file, out, readHeader);
}

}  // namespace kolamo
