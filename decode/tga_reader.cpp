// Truevision TGA: colour-mapped, true-colour and greyscale pictures, raw or run-length encoded.
//
// Decisions:
// - 15- and 16-bit pixels are 5-5-5, each value v becoming v x 255 / 31; the attribute bit and
//   any alpha are ignored; 16-bit greyscale is a grey byte followed by alpha;
// - colour-map indices outside the map read as black;
// - runs may carry over from one row into the next (many writers produce them); a packet that
//   would pass the picture's end is clipped, and data that ends before the last pixel fails.
//
// With pinkAlpha, a pixel whose alpha is below 128 becomes (255, 0, 255), in the two layouts
// that hold an alpha byte: 32-bit true colour and 16-bit greyscale (raw or run-length). The byte
// is alpha only when the descriptor gives the pixel 8 attribute bits and, in a file with a TGA
// 2.0 extension area, its attributes type is 3 (alpha) or 4 (premultiplied alpha): writers of
// 32-bit pixels without alpha declare 0 attribute bits, or the types 0 to 2 (none, undefined).
// Colour-mapped pixels, and the attribute bit of 16-bit colours, stay opaque.
#include <algorithm>
#include <array>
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

// Turns a TGA held in memory into 24-bit RGB rows, top row first. `decode` takes the parts in file
// order from one shared cursor: header, id field, colour map, pixels. Each step leaves the cursor
// where the next one starts, so the steps cannot be reordered, and the first error ends the
// decode. Pixel rows come either straight from the cursor or through `RunSource`, then
// `convertRow` writes them as RGB at their final place in the picture.
constexpr uint8_t kTopDown = 0x20;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kEncoded = 8;

struct TgaHeader {
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t imageType = 0;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t descriptor = 0;
  bool sized = false;
  bool pinkAlpha = false;  // asked for: transparent pixels become the key colour
  bool keyAlpha = false;   // pinkAlpha, and the pixels carry an alpha byte

  // The image type without its run-length bit: 9, 10 and 11 become 1, 2 and 3.
  uint8_t baseType() const { return imageType & ~kEncoded; }
  // Rounds up to whole bytes, so 15 bits take 2.
  uint32_t pixelBytes() const { return (bitsPerPixel + 7u) / 8; }
};

ReadError readHeader(ByteCursor& in, TgaHeader& h) {
  uint16_t width = 0, height = 0;
  if (!in.u8(h.idLength) || !in.u8(h.mapType) || !in.u8(h.imageType) || !in.le16(h.mapFirst) ||
      !in.le16(h.mapLength) || !in.u8(h.mapEntryBits) || !in.skip(4) || !in.le16(width) ||
      !in.le16(height)) {
    return ReadError::truncated;
  }
  if (width == 0 || height == 0) return ReadError::corrupt;
  // Stored before the last two header bytes are read, so a header cut off right there still yields
  // a valid size.
  h.width = width;
  h.height = height;
  h.sized = true;
  if (!in.u8(h.bitsPerPixel) || !in.u8(h.descriptor)) return ReadError::truncated;
  return ReadError::none;
}

bool isColourBits(uint8_t bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

ReadError checkVariant(const TgaHeader& h) {
  if (h.imageType != h.baseType() && h.imageType != (h.baseType() | kEncoded))
    return ReadError::unsupported;
  if (h.mapType > 1) return ReadError::unsupported;
  switch (h.baseType()) {
    case 1:
      if (h.mapType != 1 || !isColourBits(h.mapEntryBits)) return ReadError::unsupported;
      // The index width also fixes the size of the table in `readColourMap`: 256 or 65536 entries.
      if (h.bitsPerPixel != 8 && h.bitsPerPixel != 16) return ReadError::unsupported;
      break;
    case 2:
      if (!isColourBits(h.bitsPerPixel)) return ReadError::unsupported;
      break;
    case 3:
      if (h.bitsPerPixel != 8 && h.bitsPerPixel != 16) return ReadError::unsupported;
      break;
    default:
      return ReadError::unsupported;
  }
  return checkPictureSize(h.width, h.height);
}

using Rgb = std::array<uint8_t, 3>;

// `p` needs at least two readable bytes. Two-byte pixels are little-endian with red in the high
// bits: bytes 00 7C give v = 0x7C00, red 31, hence 255, 0, 0. A component of 16 becomes 16 x 255 /
// 31 = 131.
Rgb fromBgr(const uint8_t* p, uint32_t bytes) {
  if (bytes >= 3) return {p[2], p[1], p[0]};
  const unsigned v = p[0] | (p[1] << 8);
  return {static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31),
          static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31),
          static_cast<uint8_t>((v & 31) * 255 / 31)};
}

// The colours of every possible index: the map's entries from `mapFirst` on, black elsewhere.
ReadError readColourMap(ByteCursor& in, const TgaHeader& h, BufferOf<Rgb>& colours) {
  const uint32_t entryBytes = (h.mapEntryBits + 7u) / 8;
  std::span<const uint8_t> map;
  // A map may be present in true-colour and grey files too; its bytes are taken even there,
  // because the pixels follow it.
  if (h.mapType == 1 && !in.take(uint64_t{h.mapLength} * entryBytes, map))
    return ReadError::truncated;
  if (h.baseType() != 1) return ReadError::none;
  colours = allocateBufferOf<Rgb>(size_t{1} << h.bitsPerPixel);  // zeroed: black
  if (!colours) return ReadError::tooLarge;
  // Entries past the largest index are dropped: with 8-bit indices, `mapFirst` 250 and 10 entries,
  // only the first six are stored, at 250 to 255.
  for (uint32_t i = 0; i < h.mapLength && h.mapFirst + i < colours.size(); ++i) {
    colours[h.mapFirst + i] = fromBgr(&map[size_t(i) * entryBytes], entryBytes);
  }
  return ReadError::none;
}

// Holds references only, so the header and the colours must outlive it. `colours` stays empty
// unless the base type is 1.
struct RowFormat {
  const TgaHeader& header;
  const BufferOf<Rgb>& colours;
};

constexpr uint8_t kAttributeBits = 0x0F;
constexpr size_t kFooterBytes = 26;
constexpr size_t kAttributesTypeAt = 494;  // within the extension area

// True when the pixels' last byte is alpha (see the file comment).
bool carriesAlpha(std::span<const uint8_t> file, const TgaHeader& h) {
  const bool alphaLayout =
      (h.baseType() == 2 && h.bitsPerPixel == 32) || (h.baseType() == 3 && h.bitsPerPixel == 16);
  if (!alphaLayout || (h.descriptor & kAttributeBits) != 8) return false;
  static constexpr char kSignature[] = "TRUEVISION-XFILE.";
  if (file.size() < kFooterBytes ||
      !std::equal(kSignature, kSignature + 18, file.end() - 18)) {  // with its NUL
    return true;
  }
  const uint8_t* footer = file.data() + file.size() - kFooterBytes;
  const uint64_t extension =
      footer[0] | (footer[1] << 8) | (footer[2] << 16) | (uint32_t{footer[3]} << 24);
  if (extension == 0 || extension + kAttributesTypeAt >= file.size()) return true;
  const uint8_t type = file[extension + kAttributesTypeAt];
  return type == 3 || type == 4;
}

constexpr uint8_t kKey[3] = {255, 0, 255};

// Puts the key colour over the pixels of a converted row whose alpha byte is below 128.
void keyTransparent(const TgaHeader& h, const uint8_t* src, uint8_t* dst) {
  const uint32_t bytes = h.pixelBytes();
  for (uint32_t x = 0; x < h.width; ++x, src += bytes, dst += 3) {
    if (src[bytes - 1] < 128) std::copy(kKey, kKey + 3, dst);
  }
}

void convertColours(const RowFormat& f, const uint8_t* src, uint8_t* dst) {
  const TgaHeader& h = f.header;
  const uint32_t bytes = h.pixelBytes();
  if (h.baseType() == 1) {
    for (uint32_t x = 0; x < h.width; ++x, src += bytes, dst += 3) {
      const Rgb& c = f.colours[bytes == 1 ? src[0] : src[0] | (src[1] << 8)];
      dst[0] = c[0], dst[1] = c[1], dst[2] = c[2];
    }
  } else if (h.baseType() == 3) {
    for (uint32_t x = 0; x < h.width; ++x, src += bytes, dst += 3)
      dst[0] = dst[1] = dst[2] = src[0];
  } else if (bytes >= 3) {
    for (uint32_t x = 0; x < h.width; ++x, src += bytes, dst += 3) {
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
    }
  } else {
    for (uint32_t x = 0; x < h.width; ++x, src += bytes, dst += 3) {
      const Rgb c = fromBgr(src, bytes);
      dst[0] = c[0], dst[1] = c[1], dst[2] = c[2];
    }
  }
}

void convertRow(const RowFormat& f, const uint8_t* src, uint8_t* dst) {
  convertColours(f, src, dst);
  if (f.header.keyAlpha) keyTransparent(f.header, src, dst);
}

// Swaps whole RGB triples from both ends inwards; width 5 swaps 0 with 4 and 1 with 3. Width must
// not be 0, or `width - 1` wraps; `readHeader` rejects that.
void mirrorRow(uint8_t* row, uint32_t width) {
  for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) {
    std::swap_ranges(row + size_t{a} * 3, row + size_t{a} * 3 + 3, row + size_t{b} * 3);
  }
}

// Uncompressed pixel bytes row by row, from the run-length packets.
class RunSource {
 public:
  RunSource(ByteCursor& in, uint32_t pixelBytes) : in_(in), bytes_(pixelBytes) {}

  // The row's size must be a multiple of `bytes_`. The packet state outlives the call, which is
  // how a packet continues in the next row.
  bool fill(std::span<uint8_t> row) {
    for (size_t at = 0; at < row.size(); at += bytes_) {
      if (pending_ == 0 && !nextPacket()) return false;
      --pending_;
      if (!repeat_ && !in_.take(bytes_, pixel_)) return false;
      std::copy(pixel_.begin(), pixel_.end(), row.begin() + static_cast<ptrdiff_t>(at));
    }
    return true;
  }

 private:
  bool nextPacket() {
    uint8_t header = 0;
    if (!in_.u8(header)) return false;
    // The low seven bits hold the count less one: 0x82 repeats one value for 3 pixels, 0x02
    // announces 3 separate ones.
    pending_ = (header & 0x7Fu) + 1;
    repeat_ = (header & 0x80) != 0;
    // A run's value is read once here; `fill` reads the pixels of a raw packet one by one.
    return !repeat_ || in_.take(bytes_, pixel_);
  }

  ByteCursor& in_;
  uint32_t bytes_;
  uint32_t pending_ = 0;
  bool repeat_ = false;
  std::span<const uint8_t> pixel_;
};

ReadError readPixels(ByteCursor& in, const RowFormat& f, DecodedPicture& out) {
  const TgaHeader& h = f.header;
  const uint64_t rowBytes = uint64_t{h.width} * h.pixelBytes();
  const bool encoded = (h.imageType & kEncoded) != 0;
  // A packet of a header and one pixel value yields at most 128 pixels.
  const uint64_t most = encoded ? uint64_t{in.remaining()} * 128 : in.remaining();
  // Tested before anything is allocated, so a short file claiming a huge picture fails cheaply.
  // 1000 x 1000 at 24 bits is 3,000,000 bytes, which needs at least 23,438 encoded bytes. The
  // bound is loose, so `fill` can still run out of data.
  if (rowBytes * h.height > most) return ReadError::truncated;
  Buffer buffer;
  if (encoded) {
    buffer = allocateBuffer(static_cast<size_t>(rowBytes), BufferStart::unwritten);
    if (!buffer) return ReadError::tooLarge;
  }
  if (const ReadError e = allocatePixels(out.pixels, h.width, h.height); e != ReadError::none)
    return e;
  RunSource runs(in, h.pixelBytes());
  const size_t outRow = size_t{h.width} * 3;
  for (uint32_t y = 0; y < h.height; ++y) {
    std::span<const uint8_t> row = buffer;
    // Raw rows are used where they lie, with `row` redirected by `take`; only encoded ones need
    // `buffer`.
    if (encoded ? !runs.fill(buffer) : !in.take(rowBytes, row)) return ReadError::truncated;
    // Without the top-down bit the first row in the file is the bottom one: at height 4, y = 0
    // lands in row 3.
    uint8_t* dst = out.pixels.data() + outRow * ((h.descriptor & kTopDown) ? y : h.height - 1 - y);
    convertRow(f, row.data(), dst);
    // Done on the converted row, since the source of a raw row is read-only.
    if (h.descriptor & kRightToLeft) mirrorRow(dst, h.width);
  }
  return ReadError::none;
}

ReadError decode(std::span<const uint8_t> file, TgaHeader& h, DecodedPicture& out) {
  ByteCursor in(file);
  if (const ReadError e = readHeader(in, h); e != ReadError::none) return e;
  if (const ReadError e = checkVariant(h); e != ReadError::none) return e;
  h.keyAlpha = h.pinkAlpha && carriesAlpha(file, h);
  if (!in.skip(h.idLength)) return ReadError::truncated;
  BufferOf<Rgb> colours;
  if (const ReadError e = readColourMap(in, h, colours); e != ReadError::none) return e;
  return readPixels(in, RowFormat{h, colours}, out);
}

}  // namespace

bool readTga(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error, bool pinkAlpha) {
  TgaHeader start;
  start.pinkAlpha = pinkAlpha;
  return runFormatReader(file, out, error, decode, start);
}

// Needs the header alone, so a variant that `checkVariant` would refuse is not ruled out by
// `readHeader`.
bool tgaDimensions(std::span<const uint8_t> file, Dimensions& out) {
  return headerDimensions(file, out, readHeader);
}

}  // namespace kolamo
