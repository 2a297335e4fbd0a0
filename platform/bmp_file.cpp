/*
 * Builds uncompressed BMP files from top-down source rows. Both public encoders go through
 * emitBmp, which checks the size, sends the header with its palette, then sends the pixel rows in
 * blocks; they differ only in the sink that receives the pieces. The size arithmetic is done in 64
 * bits, so the check against the 32-bit size field comes before any value is narrowed.
 */
#include "platform/bmp_file.h"

#include <algorithm>

namespace kolamo {
namespace {

// Stores the low 16 bits, least significant byte first. `out` must already reach past `at + 1`, as
// nothing here grows it.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Little-endian as well: 0x01020304 is stored as 04 03 02 01.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t bmpFileSize(int32_t width, int32_t height, int bitsPerPixel, size_t paletteBytes) {
  return kBmpHeaderBytes + paletteBytes + bmpRowSize(width, bitsPerPixel) * uint64_t(height);
}

std::vector<uint8_t> bmpHeader(int32_t width, int32_t height, int bitsPerPixel,
                               std::span<const uint8_t> palette) {
  // Pixels start right after the palette: at 54 without one, at 54 + 1024 = 1078 with 256 entries.
  const uint64_t headerBytes = kBmpHeaderBytes + palette.size();
  const uint64_t imageBytes = bmpRowSize(width, bitsPerPixel) * uint64_t(height);
  // The zero fill supplies the fields not set below, among them the reserved words and the
  // compression field, where 0 means uncompressed.
  std::vector<uint8_t> out(static_cast<size_t>(headerBytes), 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, static_cast<uint32_t>(headerBytes + imageBytes));
  put32(out, 10, static_cast<uint32_t>(headerBytes));
  put32(out, kBmpFileHeaderBytes, kBmpInfoHeaderBytes);
  put32(out, 18, static_cast<uint32_t>(width));
  put32(out, 22, static_cast<uint32_t>(height));
  put16(out, 26, 1);
  put16(out, 28, static_cast<uint32_t>(bitsPerPixel));
  put32(out, 34, static_cast<uint32_t>(imageBytes));
  // A palette entry takes 4 bytes, so 1024 bytes give 256 colours and an empty palette gives 0.
  const uint32_t colours = static_cast<uint32_t>(palette.size() / 4);
  put32(out, 46, colours);
  put32(out, 50, colours);
  std::copy(palette.begin(), palette.end(), out.begin() + kBmpHeaderBytes);
  return out;
}

// One stored row: RGB swapped to BGR for 24 bits, bytes as they are for 8; the padding of `dst`
// is left as it is (zero).
void storeRow(const uint8_t* src, int32_t width, int bitsPerPixel, uint8_t* dst) {
  if (bitsPerPixel != 24) {
    std::copy(src, src + width, dst);
    return;
  }
  for (int32_t x = 0; x < width; ++x) {
    dst[x * 3] = src[x * 3 + 2];
    dst[x * 3 + 1] = src[x * 3 + 1];
    dst[x * 3 + 2] = src[x * 3];
  }
}

// Passes the file to `sink` piece by piece, the rows in blocks of about 1 MiB, so that a large
// output never needs a second copy of itself in memory. False as soon as the sink fails.
template <typename Sink>
bool emitBmp(const uint8_t* source, int32_t width, int32_t height, int32_t stride, int bitsPerPixel,
             std::span<const uint8_t> palette, Sink&& sink) {
  // Checked before the first sink call, so a refused size leaves the output untouched.
  if (!bmpCanHold(width, height, bitsPerPixel, palette.size())) return false;
  if (!sink(bmpHeader(width, height, bitsPerPixel, palette))) return false;
  const size_t rowSize = static_cast<size_t>(bmpRowSize(width, bitsPerPixel));
  // A 1920-pixel row at 24 bits takes 5760 bytes, giving 182 rows a block. The inner max avoids
  // dividing by zero at width 0; the outer one still sends a row longer than 1 MiB.
  const size_t rowsPerBlock = std::max<size_t>(1, (size_t{1} << 20) / std::max<size_t>(rowSize, 1));
  std::vector<uint8_t> block;
  for (int32_t y = 0; y < height;) {
    const size_t rows = std::min<size_t>(rowsPerBlock, size_t(height - y));
    // Zeroed anew for each block, because storeRow skips the padding and bytes of the previous
    // block would otherwise show there.
    block.assign(rows * rowSize, 0);
    for (size_t r = 0; r < rows; ++r, ++y) {
      // The last source row is stored first: a positive height means bottom-up rows.
      const uint8_t* src = source + size_t(height - 1 - y) * size_t(stride);
      storeRow(src, width, bitsPerPixel, block.data() + r * rowSize);
    }
    if (!sink(std::span<const uint8_t>(block))) return false;
  }
  return true;
}

}  // namespace

uint64_t bmpRowSize(int32_t width, int bitsPerPixel) {
  // Rounds the bits up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 words, so 16 bytes with one of padding.
  return (uint64_t(width) * uint64_t(bitsPerPixel) + 31) / 32 * 4;
}

bool bmpCanHold(int32_t width, int32_t height, int bitsPerPixel, size_t paletteBytes) {
  return bmpFileSize(width, height, bitsPerPixel, paletteBytes) <= UINT32_MAX;
}

std::vector<uint8_t> encodeBmp(const uint8_t* source, int32_t width, int32_t height, int32_t stride,
                               int bitsPerPixel, std::span<const uint8_t> palette) {
  std::vector<uint8_t> out;
  // This sink accepts every piece, so the only false result is a size bmpCanHold refuses, and the
  // vector is then returned empty.
  emitBmp(source, width, height, stride, bitsPerPixel, palette,
          [&out](std::span<const uint8_t> piece) {
            out.insert(out.end(), piece.begin(), piece.end());
            return true;
          });
  return out;
}

bool writeBmp(OutputFile& file, const uint8_t* source, int32_t width, int32_t height,
              int32_t stride, int bitsPerPixel, std::span<const uint8_t> palette) {
  // Does not commit the file; that stays with the caller.
  return emitBmp(source, width, height, stride, bitsPerPixel, palette,
                 [&file](std::span<const uint8_t> piece) { return file.write(piece); });
}

}  // namespace kolamo
