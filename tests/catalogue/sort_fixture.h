// The files and the fixture of the list order tests, shared by the catalogue's tests of the orders
// and the run driver's test of the order options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/fake_platform.h"
#include "support/run_process.h"

namespace kolamo {

inline void put16le(std::string& s, uint32_t v) {
  s += char(v);
  s += char(v >> 8);
}
inline void put32be(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char(v >> (8 * i));
}

inline uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= uint8_t(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG of only its signature, IHDR and IEND: the size orders read nothing else.
inline std::string pngHeader(uint32_t width, uint32_t height) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr = "IHDR";
  put32be(ihdr, width);
  put32be(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  put32be(s, 13);
  s += ihdr;
  put32be(s, crc32(ihdr));
  put32be(s, 0);
  s += "IEND";
  put32be(s, crc32("IEND"));
  return s;
}

// A complete 24-bit BMP of black pixels.
inline std::string bmpFile(uint32_t width, uint32_t height) {
  return testing::bmpFile(
      {int32_t(width), int32_t(height), std::vector<uint8_t>(size_t(width) * height * 3, 0)});
}

// A GIF whose logical screen is screenW x screenH and whose one image is 2 x 2.
inline std::string gifFile(uint32_t screenW, uint32_t screenH) {
  std::string s = "GIF89a";
  put16le(s, screenW);
  put16le(s, screenH);
  s += std::string("\x80\x00\x00", 3);  // global table of 2 colours
  s += std::string("\x00\x00\x00\xff\xff\xff", 6);
  s += ',';
  put16le(s, 0);
  put16le(s, 0);
  put16le(s, 2);
  put16le(s, 2);
  s += '\0';
  s += std::string("\x02\x02\x44\x01\x00", 5);  // LZW: clear, 0, 0, 0, 0, end
  s += ';';
  return s;
}

// Five files of known sizes in a temporary folder, listed in `k` (a record with a PictureList
// `pictures`, built over the platform) as the test asks.
template <typename Record>
struct SortFixtureOf {
  testing::TempDir dir;
  FakePlatform platform;
  Record k{platform};

  SortFixtureOf() {
    dir.write("p1.png", pngHeader(40, 5));     // area 200
    dir.write("p2.bmp", bmpFile(10, 30));      // area 300
    dir.write("p3.gif", gifFile(20, 25));      // area 500 on its logical screen, 4 as an image
    dir.write("p4.png", pngHeader(30, 12));    // area 360
    dir.write("broken.png", "not a picture");  // 0 x 0
  }
  void fill(std::initializer_list<const char*> names) {
    for (const char* n : names) k.pictures.add(textFromUtf8(dir.file(n)));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < k.pictures.count(); ++i) {
      out.push_back(std::filesystem::path(osBytesFromText(k.pictures.path(i))).filename().string());
    }
    return out;
  }
};

}  // namespace kolamo
