// Uncompressed 24-bit BMP files for tests, written and read here independently of the program's
// own encoder and readers: fixtures built at test time, and the output read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolamo::testing {

// A picture as rows top to bottom, three bytes per pixel: red, green, blue.
struct RgbPicture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int32_t x, int32_t y) const {
    return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
  }
};

// The optional fields of the information header; writers differ in whether they fill them.
struct BmpFields {
  bool imageSize = false;       // the pixel data size, else 0
  uint32_t pixelsPerMetre = 0;  // both resolutions
};

// A bottom-up 24-bit BMP with a 40-byte information header, rows padded to 4 bytes, from
// width * height top-down RGB pixels.
std::string bmpFile(const RgbPicture& picture, const BmpFields& fields = {});

// The pixels of an uncompressed bottom-up 24-bit BMP with a 40-byte information header; nothing
// when the bytes are not one or are cut short.
std::optional<RgbPicture> readBmpFile(const std::string& bytes);

}  // namespace kolamo::testing
