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

// A 24-bit picture, rows top to bottom.
struct BmpPicture {
  int32_t width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline uint32_t littleEndian(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

// The pixels of an uncompressed bottom-up 24-bit BMP with a 40-byte header; nothing when the
// bytes are not one or are cut short.
inline std::optional<BmpPicture> readBmpPicture(const std::string& bytes) {
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return std::nullopt;
  if (littleEndian(bytes, 14, 4) != 40 || littleEndian(bytes, 28, 2) != 24 ||
      littleEndian(bytes, 30, 4) != 0) {
    return std::nullopt;
  }
  BmpPicture p;
  p.width = int32_t(littleEndian(bytes, 18, 4));
  p.height = int32_t(littleEndian(bytes, 22, 4));
  if (p.width <= 0 || p.height <= 0 || p.width > 20000 || p.height > 20000) return std::nullopt;
  const size_t offset = littleEndian(bytes, 10, 4);
  const size_t stride = (size_t(p.width) * 3 + 3) / 4 * 4;
  if (bytes.size() < offset + stride * size_t(p.height)) return std::nullopt;
  p.pixels.resize(size_t(p.width) * size_t(p.height));
  for (int32_t y = 0; y < p.height; ++y) {
    const size_t row = offset + stride * size_t(p.height - 1 - y);
    for (int32_t x = 0; x < p.width; ++x) {
      const size_t at = row + size_t(x) * 3;
      p.pixels[size_t(y) * size_t(p.width) + size_t(x)] = {
          uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at])};
    }
  }
  return p;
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
