// For the end-to-end tests: the fixture pictures, reading the output BMP back independently of
// the program's writer, and finding lines and fragments in what the program printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/run_process.h"

namespace kolamo::testing {

const std::string kDesktopFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/desktop/";

// Copies the fixture folder `set` (under tests/fixtures/desktop/) to `dir`/pics.
inline void copyPictures(const TempDir& dir, const std::string& set) {
  std::filesystem::copy(kDesktopFixtures + set, dir.file("pics"),
                        std::filesystem::copy_options::recursive);
}

// Runs kolamo on the pictures in `dir`/pics, in `dir`.
inline ProcessResult runOnPictures(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "path=pics");
  return runKolamo(args, dir.path());
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool contains(int32_t px, int32_t py) const {
    return px >= x && px < x + w && py >= y && py < y + h;
  }
  bool operator==(const Rect&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

// A 24-bit picture, rows top to bottom, as colours.
struct BmpPicture {
  int32_t width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The little-endian field of `bytes` bytes at `at`, for checking header fields.
inline uint32_t littleEndian(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

inline BmpPicture colours(const RgbPicture& picture) {
  BmpPicture p{picture.width, picture.height, {}};
  p.pixels.reserve(size_t(picture.width) * size_t(picture.height));
  for (size_t at = 0; at + 2 < picture.rgb.size(); at += 3) {
    p.pixels.push_back({picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]});
  }
  return p;
}

// The pixels of the output BMP; nothing when the bytes are not one or are cut short.
inline std::optional<BmpPicture> readBmpPicture(const std::string& bytes) {
  const std::optional<RgbPicture> picture = readBmpFile(bytes);
  if (!picture) return std::nullopt;
  return colours(*picture);
}

// The printed lines that begin with `prefix`, each with its "\n", in order.
inline std::vector<std::string> linesStartingWith(const std::string& out,
                                                  const std::string& prefix) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    if (out.compare(at, prefix.size(), prefix) == 0) lines.push_back(out.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Expects every fragment in `out`, each after the one before it.
inline void expectInOrder(const std::string& out, const std::vector<std::string>& fragments) {
  size_t at = 0;
  for (const std::string& f : fragments) {
    const size_t found = out.find(f, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << f << "\"\n" << out;
    at = found + f.size();
  }
}

}  // namespace kolamo::testing
