/*
 * Turns RGB pixels into BMP bytes and back, entirely in memory. Writer and reader share the
 * row-stride rule and a pair of little-endian helpers, so both agree on padding and byte order.
 * Each flips the rows and swaps red with blue, so a picture that goes through both comes back
 * unchanged.
 */
#include "support/bmp_file.h"

namespace kolamo::testing {
namespace {

void putLittleEndian(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t littleEndian(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  // Starts at the highest byte. The uint8_t cast keeps a char of 0x80 or more from sign-extending
  // over the bytes already gathered.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

// Rounds up to a multiple of 4: width 2 gives (6 + 3) / 4 * 4 = 8.
size_t rowStride(int32_t width) { return (size_t(width) * 3 + 3) / 4 * 4; }

}  // namespace

// The caller's rgb must hold width * height * 3 bytes, as at() does no bounds check.
std::string bmpFile(const RgbPicture& picture, const BmpFields& fields) {
  const size_t stride = rowStride(picture.width);
  const uint32_t pixelBytes = static_cast<uint32_t>(stride * size_t(picture.height));
  std::string s = "BM";
  putLittleEndian(s, 54 + pixelBytes, 4);
  putLittleEndian(s, 0, 4);
  putLittleEndian(s, 54, 4);
  putLittleEndian(s, 40, 4);
  putLittleEndian(s, static_cast<uint32_t>(picture.width), 4);
  putLittleEndian(s, static_cast<uint32_t>(picture.height), 4);
  putLittleEndian(s, 1, 2);   // planes
  putLittleEndian(s, 24, 2);  // bits per pixel
  putLittleEndian(s, 0, 4);   // no compression
  putLittleEndian(s, fields.imageSize ? pixelBytes : 0, 4);
  putLittleEndian(s, fields.pixelsPerMetre, 4);
  putLittleEndian(s, fields.pixelsPerMetre, 4);
  putLittleEndian(s, 0, 4);  // colours used
  putLittleEndian(s, 0, 4);  // important colours
  // The test comes before the decrement, so height 2 visits rows 1 and 0, and height 0 writes
  // none.
  for (int32_t y = picture.height; y-- > 0;) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.at(x, y);
      s += static_cast<char>(p[2]);
      s += static_cast<char>(p[1]);
      s += static_cast<char>(p[0]);
    }
    s.append(stride - size_t(picture.width) * 3, '\0');
  }
  return s;
}

std::optional<RgbPicture> readBmpFile(const std::string& bytes) {
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return std::nullopt;
  if (littleEndian(bytes, 14, 4) != 40 || littleEndian(bytes, 28, 2) != 24 ||
      littleEndian(bytes, 30, 4) != 0) {
    return std::nullopt;
  }
  RgbPicture p;
  p.width = int32_t(littleEndian(bytes, 18, 4));
  p.height = int32_t(littleEndian(bytes, 22, 4));
  // A top-down file has a negative height and is refused here.
  if (p.width <= 0 || p.height <= 0 || p.width > 20000 || p.height > 20000) return std::nullopt;
  const size_t offset = littleEndian(bytes, 10, 4);
  const size_t stride = rowStride(p.width);
  // Done before the resize, so a short file with a large claimed size allocates nothing and the
  // loops stay inside `bytes`.
  if (bytes.size() < offset + stride * size_t(p.height)) return std::nullopt;
  p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
  for (int32_t y = 0; y < p.height; ++y) {
    // With height 2, output row 0 comes from stored row 1.
    const size_t row = offset + stride * size_t(p.height - 1 - y);
    for (int32_t x = 0; x < p.width; ++x) {
      const size_t at = row + size_t(x) * 3;
      uint8_t* out = p.rgb.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
      out[0] = uint8_t(bytes[at + 2]);
      out[1] = uint8_t(bytes[at + 1]);
      out[2] = uint8_t(bytes[at]);
    }
  }
  return p;
}

}  // namespace kolamo::testing
