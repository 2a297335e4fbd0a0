// Photoshop PSD, version 1: the flattened picture of the image data section, raw or PackBits.
// Modes bitmap, greyscale, duotone (read as its greyscale channel), indexed, RGB and CMYK with 1,
// 8 or 16 bits per channel as each mode allows; extra channels (alpha, spot colours) are ignored,
// but for the transparency below.
//
// Transparency, for pinkAlpha: the channels after the colour channels may be saved selections
// or spot colours as well as the picture's transparency. The file says which: a negative layer
// count in the layer info (or in its 16- and 32-bit form, the tagged block "Lr16" or "Lr32")
// means that the first of them is the transparency of the flattened
// picture (Photoshop and ImageMagick write it so). Then, outside bitmap mode, a pixel whose
// transparency is below 128 (of 255; the high byte at 16 bits) becomes (255, 0, 255); the data
// of that channel must then be whole like the colours'. Without the mark every pixel is opaque.
//
// Decisions:
// - 16-bit samples keep their high byte;
// - CMYK is stored with 255 meaning no ink, so red = C x K / 255 (and so on) on the stored values;
// - a PackBits row is clipped at the row's end; one that ends short of it fails (corrupt). Each
//   row's byte count is checked against the longest row it could yield before anything is
//   allocated, so a small file cannot demand a huge picture.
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

enum Mode : uint16_t { bitmap = 0, greyscale = 1, indexed = 2, rgb = 3, cmyk = 4, duotone = 8 };

constexpr uint16_t kMaxChannels = 56;
constexpr uint64_t kPackBitsMostPerByte = 64;  // a 2-byte run yields 128 bytes
constexpr size_t kPaletteBytes = 768;

struct PsdHeader {
  uint16_t version = 0;
  uint16_t channels = 0;
  uint16_t depth = 0;
  uint16_t mode = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool sized = false;
  bool pinkAlpha = false;  // asked for: transparent pixels become the key colour
  bool keyAlpha = false;   // pinkAlpha, and the channel after the colours is the transparency
};

ReadError readHeader(ByteCursor& in, PsdHeader& h) {
  std::span<const uint8_t> signature;
  if (!in.take(4, signature)) return ReadError::truncated;
  if (!std::equal(signature.begin(), signature.end(), "8BPS")) return ReadError::corrupt;
  if (!in.be16(h.version) || !in.skip(6) || !in.be16(h.channels) || !in.be32(h.height) ||
      !in.be32(h.width)) {
    return ReadError::truncated;
  }
  if (h.width == 0 || h.height == 0) return ReadError::corrupt;
  h.sized = true;
  if (!in.be16(h.depth) || !in.be16(h.mode)) return ReadError::truncated;
  return ReadError::none;
}

// How many leading channels the mode's colours come from; 0 for a mode this reader refuses.
uint16_t colourChannels(const PsdHeader& h) {
  const bool deep = h.depth == 8 || h.depth == 16;
  switch (h.mode) {
    case bitmap:
      return h.depth == 1 ? 1 : 0;
    case greyscale:
    case duotone:
      return deep ? 1 : 0;
    case indexed:
      return h.depth == 8 ? 1 : 0;
    case rgb:
      return deep ? 3 : 0;
    case cmyk:
      return deep ? 4 : 0;
    default:
      return 0;
  }
}

ReadError checkVariant(const PsdHeader& h) {
  if (h.version != 1) return ReadError::unsupported;
  const uint16_t needed = colourChannels(h);
  if (needed == 0) return ReadError::unsupported;
  if (h.channels < needed || h.channels > kMaxChannels) return ReadError::corrupt;
  return checkPictureSize(h.width, h.height);
}

// True when the layer and mask section's layer info has a negative layer count.
// Files of 16 and 32 bits per channel may leave the layer info empty and keep it in a tagged
// block "Lr16" or "Lr32" after the global layer mask info instead; its data starts the same way.
bool marksMergedAlpha(std::span<const uint8_t> layerSection) {
  ByteCursor in(layerSection);
  uint32_t infoLength = 0, maskLength = 0;
  uint16_t count = 0;
  if (!in.be32(infoLength)) return false;
  if (infoLength != 0) return infoLength >= 2 && in.be16(count) && (count & 0x8000) != 0;
  if (!in.be32(maskLength) || !in.skip(maskLength)) return false;
  std::span<const uint8_t> signature, key;
  uint32_t length = 0;
  while (in.take(4, signature) && in.take(4, key) && in.be32(length)) {
    const bool tagged = std::equal(signature.begin(), signature.end(), "8BIM") ||
                        std::equal(signature.begin(), signature.end(), "8B64");
    if (!tagged) return false;
    if (std::equal(key.begin(), key.end(), "Lr16") || std::equal(key.begin(), key.end(), "Lr32")) {
      return length >= 2 && in.be16(count) && (count & 0x8000) != 0;
    }
    if (!in.skip(length)) return false;
  }
  return false;
}

// The colour mode data (the palette of an indexed picture), then past the resources and layers.
ReadError readSections(ByteCursor& in, PsdHeader& h, std::span<const uint8_t>& modeData) {
  uint32_t length = 0;
  if (!in.be32(length) || !in.take(length, modeData)) return ReadError::truncated;
  if (h.mode == indexed && modeData.size() < kPaletteBytes) return ReadError::corrupt;
  std::span<const uint8_t> layers;
  if (!in.be32(length) || !in.skip(length) || !in.be32(length) || !in.take(length, layers)) {
    return ReadError::truncated;
  }
  h.keyAlpha =
      h.pinkAlpha && h.mode != bitmap && h.channels > colourChannels(h) && marksMergedAlpha(layers);
  return ReadError::none;
}

// One row of one channel as 8-bit samples, from raw or PackBits data.
class ChannelRows {
 public:
  ChannelRows(const PsdHeader& h, uint16_t count)
      : h_(h), rowBytes_((uint64_t{h.width} * h.depth + 7) / 8), count_(count) {}

  ReadError prepare(ByteCursor& in, uint16_t compression);
  ReadError row(uint16_t channel, std::span<const uint8_t>& samples);

 private:
  ReadError prepareRaw(ByteCursor& in);
  ReadError preparePacked(ByteCursor& in);
  bool unpack(std::span<const uint8_t> packed, std::span<uint8_t> row) const;
  // Channel `channel`'s row in a buffer of `rowBytes` bytes per channel.
  static std::span<uint8_t> rowOf(Buffer& rows, uint16_t channel, size_t rowBytes) {
    return {rows.data() + channel * rowBytes, rowBytes};
  }
  std::span<const uint8_t> toSamples(std::span<const uint8_t> row, uint16_t channel);

  const PsdHeader& h_;
  uint64_t rowBytes_;
  uint16_t count_;
  bool packed_ = false;
  std::vector<ByteCursor> channelData_;
  std::vector<std::span<const uint8_t>> rowCounts_;  // big-endian 16-bit, one per row
  std::vector<uint32_t> nextRow_;
  Buffer unpacked_;  // one unpacked row per channel
  Buffer samples_;   // one row of 8-bit samples per channel, for depths other than 8
};

ReadError ChannelRows::prepare(ByteCursor& in, uint16_t compression) {
  if (compression > 1) return ReadError::unsupported;
  packed_ = compression == 1;
  const ReadError e = packed_ ? preparePacked(in) : prepareRaw(in);
  if (e != ReadError::none) return e;
  nextRow_.assign(count_, 0);
  if (packed_) {
    unpacked_ = allocateBuffer(count_ * static_cast<size_t>(rowBytes_), BufferStart::unwritten);
    if (!unpacked_) return ReadError::tooLarge;
  }
  if (h_.depth != 8) {
    samples_ = allocateBuffer(size_t{count_} * h_.width, BufferStart::unwritten);
    if (!samples_) return ReadError::tooLarge;
  }
  return ReadError::none;
}

ReadError ChannelRows::prepareRaw(ByteCursor& in) {
  const uint64_t plane = rowBytes_ * h_.height;
  if (plane * count_ > in.remaining()) return ReadError::truncated;
  for (uint16_t c = 0; c < count_; ++c) {
    std::span<const uint8_t> bytes;
    if (!in.take(plane, bytes)) return ReadError::truncated;
    channelData_.emplace_back(bytes);
  }
  return ReadError::none;
}

ReadError ChannelRows::preparePacked(ByteCursor& in) {
  std::span<const uint8_t> table;
  if (!in.take(uint64_t{h_.channels} * h_.height * 2, table)) return ReadError::truncated;
  for (uint16_t c = 0; c < count_; ++c) {
    const auto counts = table.subspan(size_t{c} * h_.height * 2, size_t{h_.height} * 2);
    uint64_t total = 0;
    for (size_t y = 0; y < h_.height; ++y) {
      const uint32_t n = (counts[2 * y] << 8) | counts[2 * y + 1];
      if (n * kPackBitsMostPerByte < rowBytes_) return ReadError::corrupt;
      total += n;
    }
    std::span<const uint8_t> bytes;
    if (!in.take(total, bytes)) return ReadError::truncated;
    channelData_.emplace_back(bytes);
    rowCounts_.push_back(counts);
  }
  return ReadError::none;
}

bool ChannelRows::unpack(std::span<const uint8_t> packed, std::span<uint8_t> row) const {
  size_t at = 0;
  size_t i = 0;
  while (at < row.size() && i < packed.size()) {
    // The run byte is signed: n >= 0 copies n + 1 bytes, -127..-1 repeats one byte 1 - n times.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse)
    const int n = static_cast<int8_t>(packed[i++]);
    if (n >= 0) {
      const size_t literal = std::min<size_t>(n + 1, packed.size() - i);
      const size_t kept = std::min(literal, row.size() - at);
      std::copy_n(packed.begin() + static_cast<ptrdiff_t>(i), kept,
                  row.begin() + static_cast<ptrdiff_t>(at));
      i += literal;
      at += kept;
    } else if (n != -128 && i < packed.size()) {
      const size_t kept = std::min<size_t>(1 - n, row.size() - at);
      std::fill_n(row.begin() + static_cast<ptrdiff_t>(at), kept, packed[i++]);
      at += kept;
    }
  }
  return at == row.size();
}

std::span<const uint8_t> ChannelRows::toSamples(std::span<const uint8_t> row, uint16_t channel) {
  if (h_.depth == 8) return row;
  const std::span<uint8_t> out = rowOf(samples_, channel, h_.width);
  for (uint32_t x = 0; x < h_.width; ++x) {
    // Bitmap mode: a set bit is black.
    out[x] = h_.depth == 16 ? row[2 * size_t{x}] : ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
  }
  return out;
}

ReadError ChannelRows::row(uint16_t channel, std::span<const uint8_t>& samples) {
  ByteCursor& in = channelData_[channel];
  const uint32_t y = nextRow_[channel]++;
  std::span<const uint8_t> bytes;
  if (!packed_) {
    if (!in.take(rowBytes_, bytes)) return ReadError::truncated;
    samples = toSamples(bytes, channel);
    return ReadError::none;
  }
  const auto counts = rowCounts_[channel];
  if (!in.take((counts[size_t(y) * 2] << 8) | counts[size_t(y) * 2 + 1], bytes))
    return ReadError::truncated;
  const std::span<uint8_t> unpacked = rowOf(unpacked_, channel, static_cast<size_t>(rowBytes_));
  if (!unpack(bytes, unpacked)) return ReadError::corrupt;
  samples = toSamples(unpacked, channel);
  return ReadError::none;
}

using Samples = std::array<std::span<const uint8_t>, 5>;  // the colours, then the alpha

void combine(const PsdHeader& h, std::span<const uint8_t> modeData, const Samples& s,
             uint8_t* dst) {
  const uint32_t w = h.width;
  if (h.mode == rgb) {
    for (uint32_t x = 0; x < w; ++x, dst += 3) dst[0] = s[0][x], dst[1] = s[1][x], dst[2] = s[2][x];
  } else if (h.mode == cmyk) {
    for (uint32_t x = 0; x < w; ++x, dst += 3) {
      const unsigned k = s[3][x];
      for (int i = 0; i < 3; ++i) dst[i] = static_cast<uint8_t>((s[i][x] * k + 127) / 255);
    }
  } else if (h.mode == indexed) {
    for (uint32_t x = 0; x < w; ++x, dst += 3) {
      for (int i = 0; i < 3; ++i) dst[i] = modeData[256 * i + s[0][x]];
    }
  } else {
    for (uint32_t x = 0; x < w; ++x, dst += 3) dst[0] = dst[1] = dst[2] = s[0][x];
  }
}

void keyTransparent(std::span<const uint8_t> alpha, uint8_t* dst) {
  for (size_t x = 0; x < alpha.size(); ++x, dst += 3) {
    if (alpha[x] < 128) dst[0] = 255, dst[1] = 0, dst[2] = 255;
  }
}

ReadError readPixels(ByteCursor& in, const PsdHeader& h, std::span<const uint8_t> modeData,
                     DecodedPicture& out) {
  uint16_t compression = 0;
  if (!in.be16(compression)) return ReadError::truncated;
  const uint16_t colours = colourChannels(h);
  const uint16_t count = colours + (h.keyAlpha ? 1 : 0);
  ChannelRows rows(h, count);
  if (const ReadError e = rows.prepare(in, compression); e != ReadError::none) return e;
  if (const ReadError e = allocatePixels(out.pixels, h.width, h.height); e != ReadError::none)
    return e;
  Samples samples;
  for (uint32_t y = 0; y < h.height; ++y) {
    for (uint16_t c = 0; c < count; ++c) {
      if (const ReadError e = rows.row(c, samples[c]); e != ReadError::none) return e;
    }
    uint8_t* row = out.pixels.data() + size_t{y} * h.width * 3;
    combine(h, modeData, samples, row);
    if (h.keyAlpha) keyTransparent(samples[colours], row);
  }
  return ReadError::none;
}

ReadError decode(std::span<const uint8_t> file, PsdHeader& h, DecodedPicture& out) {
  ByteCursor in(file);
  if (const ReadError e = readHeader(in, h); e != ReadError::none) return e;
  if (const ReadError e = checkVariant(h); e != ReadError::none) return e;
  std::span<const uint8_t> modeData;
  if (const ReadError e = readSections(in, h, modeData); e != ReadError::none) return e;
  return readPixels(in, h, modeData, out);
}

}  // namespace

bool readPsd(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error, bool pinkAlpha) {
  PsdHeader start;
  start.pinkAlpha = pinkAlpha;
  return runFormatReader(file, out, error, decode, start);
}

bool psdDimensions(std::span<const uint8_t> file, Dimensions& out) {
  return headerDimensions(file, out, readHeader);
}

}  // namespace kolamo
