// ZSoft PCX: 1-bit mono, 1-bit planar (2 to 4 planes), packed 2- and 4-bit pixels in one plane (the
// CGA four-colour and the 16-colour forms; these take their colours from the header palette), 8-bit
// with the 256-colour palette at the end, and 24-bit as three 8-bit planes (a fourth is skipped).
//
// Decisions:
// - mono pictures are black and white whatever the header palette holds;
// - an 8-bit picture without the 0x0C palette mark at its end is greyscale;
// - runs may carry over from one scan line into the next, as some writers produce them;
// - data that ends before the last scan line fails (truncated) rather than padding the picture.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "decode/byte_cursor.h"
#include "decode/format_readers.h"
#include "decode/picture_buffer.h"
#include "decode/read_error.h"
#include "decode/reader_frame.h"
#include "platform/buffer.h"

namespace kolamo {
namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kPaletteSize = 769;  // the 0x0C mark and 256 RGB entries

struct PcxHeader {
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t planes = 0;
  uint16_t bytesPerLine = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool sized = false;
  std::span<const uint8_t> headerPalette;  // 16 RGB entries
};

ReadError readHeader(ByteCursor& in, PcxHeader& h) {
  uint8_t maker = 0;
  if (!in.u8(maker) || !in.u8(h.version) || !in.u8(h.encoding) || !in.u8(h.bitsPerPixel)) {
    return ReadError::truncated;
  }
  if (maker != 0x0A) return ReadError::corrupt;
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  if (!in.le16(xMin) || !in.le16(yMin) || !in.le16(xMax) || !in.le16(yMax))
    return ReadError::truncated;
  if (xMax < xMin || yMax < yMin) return ReadError::corrupt;
  h.width = uint32_t{xMax} - xMin + 1;
  h.height = uint32_t{yMax} - yMin + 1;
  h.sized = true;
  uint8_t reserved = 0;
  if (!in.skip(4) || !in.take(48, h.headerPalette) || !in.u8(reserved) || !in.u8(h.planes) ||
      !in.le16(h.bytesPerLine) || !in.seek(kHeaderSize)) {
    return ReadError::truncated;
  }
  return ReadError::none;
}

ReadError checkVariant(const PcxHeader& h) {
  switch (h.version) {
    case 0:
    case 2:
    case 3:
    case 5:
      break;
    default:
      return ReadError::unsupported;
  }
  if (h.encoding > 1) return ReadError::unsupported;
  const bool planar1 = h.bitsPerPixel == 1 && h.planes >= 1 && h.planes <= 4;
  const bool packed = (h.bitsPerPixel == 2 || h.bitsPerPixel == 4) && h.planes == 1;
  const bool byte8 = h.bitsPerPixel == 8 && (h.planes == 1 || h.planes == 3 || h.planes == 4);
  if (!planar1 && !packed && !byte8) return ReadError::unsupported;
  if (uint64_t{h.bytesPerLine} * 8 < uint64_t{h.width} * h.bitsPerPixel) return ReadError::corrupt;
  return checkPictureSize(h.width, h.height);
}

using Palette = std::array<std::array<uint8_t, 3>, 256>;

// The colours of a picture with indices: header palette, end palette or a grey ramp.
Palette paletteOf(const PcxHeader& h, std::span<const uint8_t> file) {
  Palette p{};
  if (h.bitsPerPixel < 8) {
    if (h.bitsPerPixel == 1 && h.planes == 1) {
      p[1] = {255, 255, 255};
      return p;
    }
    for (size_t i = 0; i < 16; ++i) {
      p[i] = {h.headerPalette[3 * i], h.headerPalette[3 * i + 1], h.headerPalette[3 * i + 2]};
    }
    return p;
  }
  const bool marked =
      file.size() >= kHeaderSize + kPaletteSize && file[file.size() - kPaletteSize] == 0x0C;
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t* e = marked ? &file[file.size() - kPaletteSize + 1 + 3 * i] : nullptr;
    p[i] = marked ? std::array<uint8_t, 3>{e[0], e[1], e[2]}
                  : std::array<uint8_t, 3>{uint8_t(i), uint8_t(i), uint8_t(i)};
  }
  return p;
}

// Scan-line bytes from the run-length stream, or the raw bytes of an unencoded file.
class LineSource {
 public:
  LineSource(ByteCursor& in, bool encoded) : in_(in), encoded_(encoded) {
    if (encoded_) (void)in_.take(in_.remaining(), stream_);
  }

  bool fill(uint8_t* line, size_t size) {
    if (encoded_) return fillEncoded(line, size);
    std::span<const uint8_t> raw;
    if (!in_.take(size, raw)) return false;
    std::copy(raw.begin(), raw.end(), line);
    return true;
  }

 private:
  bool fillEncoded(uint8_t* out, size_t end);

  ByteCursor& in_;
  bool encoded_;
  std::span<const uint8_t> stream_;
  size_t pos_ = 0;
  size_t pending_ = 0;  // bytes of the last run still owed to the next line
  uint8_t value_ = 0;
};

// Literals are copied eight at a time, up to the first run mark in the eight (a byte with both
// top bits set); runs are written out as they come. Locals rather than members, as the byte
// stores could alias them.
bool LineSource::fillEncoded(uint8_t* out, size_t end) {
  const uint8_t* data = stream_.data();
  const size_t size = stream_.size();
  size_t pos = pos_;
  size_t at = std::min(pending_, end);
  std::fill_n(out, at, value_);
  pending_ -= at;
  while (at < end) {
    if (end - at >= 8 && size - pos >= 8) {
      uint64_t word = 0;
      std::memcpy(&word, data + pos, 8);
      std::memcpy(out + at, &word, 8);
      const uint64_t marks = word & (word << 1) & 0x8080808080808080ull;
      const size_t literals = marks == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(marks) / 8);
      at += literals;
      pos += literals;
      if (literals == 8) continue;
    } else if (pos < size && data[pos] < 0xC0) {
      out[at++] = data[pos++];
      continue;
    }
    if (pos + 1 >= size) return false;  // a run mark without its value, or no data at all
    const size_t count = data[pos] & 0x3Fu;
    const uint8_t value = data[pos + 1];
    pos += 2;
    const size_t kept = std::min(count, end - at);
    if (kept == 1) {
      out[at] = value;  // the common escape of one byte of 0xC0 or more, without a memset call
    } else {
      std::fill_n(out + at, kept, value);
    }
    at += kept;
    if (kept < count) {
      pending_ = count - kept;
      value_ = value;
    }
  }
  pos_ = pos;
  return true;
}

void convertPlanar1(const PcxHeader& h, const uint8_t* line, const Palette& p, uint8_t* dst) {
  for (uint32_t x = 0; x < h.width; ++x, dst += 3) {
    const int shift = 7 - static_cast<int>(x % 8);
    unsigned index = 0;
    for (unsigned plane = 0; plane < h.planes; ++plane) {
      index |= ((line[plane * h.bytesPerLine + x / 8] >> shift) & 1u) << plane;
    }
    std::copy(p[index].begin(), p[index].end(), dst);
  }
}

// Pixels of 2 or 4 bits packed into bytes, the leftmost in the high bits.
void convertPacked(const PcxHeader& h, const uint8_t* line, const Palette& p, uint8_t* dst) {
  const unsigned bits = h.bitsPerPixel;
  const unsigned mask = (1u << bits) - 1;
  for (uint32_t x = 0; x < h.width; ++x, dst += 3) {
    const size_t bit = size_t{x} * bits;
    const unsigned index = (line[bit / 8] >> (8 - bits - bit % 8)) & mask;
    std::copy(p[index].begin(), p[index].end(), dst);
  }
}

void convertLine(const PcxHeader& h, const uint8_t* line, const Palette& p, uint8_t* dst) {
  if (h.bitsPerPixel == 1) return convertPlanar1(h, line, p, dst);
  if (h.bitsPerPixel < 8) return convertPacked(h, line, p, dst);
  if (h.planes == 1) {
    for (uint32_t x = 0; x < h.width; ++x, dst += 3)
      std::copy(p[line[x]].begin(), p[line[x]].end(), dst);
    return;
  }
  const uint8_t* r = line;
  const uint8_t* g = line + h.bytesPerLine;
  const uint8_t* b = g + h.bytesPerLine;
  for (uint32_t x = 0; x < h.width; ++x, dst += 3) {
    dst[0] = r[x];
    dst[1] = g[x];
    dst[2] = b[x];
  }
}

ReadError readPixels(ByteCursor& in, const PcxHeader& h, std::span<const uint8_t> file,
                     DecodedPicture& out) {
  const uint64_t lineBytes = uint64_t{h.bytesPerLine} * h.planes;
  // A two-byte run yields at most 63 bytes: a shorter file cannot hold the picture.
  const uint64_t most = h.encoding ? uint64_t{in.remaining()} * 32 : in.remaining();
  if (lineBytes * h.height > most) return ReadError::truncated;
  const Palette palette = paletteOf(h, file);
  Buffer line = allocateBuffer(static_cast<size_t>(lineBytes), BufferStart::unwritten);
  if (!line) return ReadError::tooLarge;
  if (const ReadError e = allocatePixels(out.pixels, h.width, h.height); e != ReadError::none)
    return e;
  LineSource source(in, h.encoding == 1);
  for (uint32_t y = 0; y < h.height; ++y) {
    if (!source.fill(line.data(), static_cast<size_t>(lineBytes))) return ReadError::truncated;
    convertLine(h, line.data(), palette, out.pixels.data() + size_t{y} * h.width * 3);
  }
  return ReadError::none;
}

ReadError decode(std::span<const uint8_t> file, PcxHeader& h, DecodedPicture& out) {
  ByteCursor in(file);
  if (const ReadError e = readHeader(in, h); e != ReadError::none) return e;
  if (const ReadError e = checkVariant(h); e != ReadError::none) return e;
  return readPixels(in, h, file, out);
}

}  // namespace

bool readPcx(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error) {
  return runFormatReader(file, out, error, decode);
}

bool pcxDimensions(std::span<const uint8_t> file, Dimensions& out) {
  return headerDimensions(file, out, readHeader);
}

}  // namespace kolamo
