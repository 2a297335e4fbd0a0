// Decodes a 4000 x 3000 photo-like picture stored as uncompressed 24-bit BMP, TGA and PCX, as
// run-length 24-bit PCX (the usual form of PCX) and as raw RGB PSD, all built in memory, and
// reports megapixels per second for each reader (best of several rounds).
// Usage: readers_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "decode/format_readers.h"
#include "support/bmp_file.h"
#include "support/buffer_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

// A smooth gradient with noise: mostly literal bytes for the run-length coder, as in a photo.
Bytes makeRgb() {
  Bytes rgb(size_t{kWidth} * kHeight * 3);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245 + 12345;
      const int noise = static_cast<int>((seed >> 16) & 15) - 8;
      uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(x * 255 / kWidth) + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(y * 255 / kHeight) + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(128 + noise * 4, 0, 255));
    }
  }
  return rgb;
}

void putLe(Bytes& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putBe(Bytes& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes makeBmp(const Bytes& rgb) {
  const std::string file = kolamo::testing::bmpFile({int32_t(kWidth), int32_t(kHeight), rgb});
  return Bytes(file.begin(), file.end());
}

Bytes makeTga(const Bytes& rgb) {
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  putLe(b, kWidth, 2);
  putLe(b, kHeight, 2);
  b.insert(b.end(), {24, 0});  // bottom-up, as most writers store it
  for (uint32_t y = kHeight; y-- > 0;) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
      b.insert(b.end(), {p[2], p[1], p[0]});
    }
  }
  return b;
}

// Three planes per scan line, run-length encoded or (encoding 0) stored as they are.
Bytes makePcx(const Bytes& rgb, bool encoded) {
  Bytes b = {0x0A, 5, static_cast<uint8_t>(encoded ? 1 : 0), 8, 0, 0, 0, 0};
  putLe(b, kWidth - 1, 2);
  putLe(b, kHeight - 1, 2);
  b.resize(65, 0);
  b.push_back(3);
  putLe(b, kWidth, 2);
  b.resize(128, 0);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (int plane = 0; plane < 3; ++plane) {
      for (uint32_t x = 0; x < kWidth;) {
        const uint8_t v = rgb[(size_t{y} * kWidth + x) * 3 + plane];
        if (!encoded) {
          b.push_back(v);
          ++x;
          continue;
        }
        uint32_t run = 1;
        while (x + run < kWidth && run < 63 &&
               rgb[(size_t{y} * kWidth + x + run) * 3 + plane] == v) {
          ++run;
        }
        if (run > 1 || v >= 0xC0) b.push_back(static_cast<uint8_t>(0xC0 | run));
        b.push_back(v);
        x += run;
      }
    }
  }
  return b;
}

Bytes makePsd(const Bytes& rgb) {
  Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
  putBe(b, kHeight, 4);
  putBe(b, kWidth, 4);
  putBe(b, 8, 2);
  putBe(b, 3, 2);
  for (int section = 0; section < 3; ++section) putBe(b, 0, 4);
  putBe(b, 0, 2);  // raw
  for (int plane = 0; plane < 3; ++plane) {
    for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) b.push_back(rgb[i * 3 + plane]);
  }
  return b;
}

using Reader =
    std::function<bool(std::span<const uint8_t>, kolamo::DecodedPicture&, kolamo::ReadError&)>;

// Megapixels per second of the best round; 0 when the reader failed or got the picture wrong.
double measure(const Reader& reader, const Bytes& file, const Bytes& expected, int rounds) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    kolamo::DecodedPicture picture;
    kolamo::ReadError error = kolamo::ReadError::none;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = reader(file, picture, error);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (!ok || !(picture.pixels == expected)) return 0;
    best = std::min(best, d.count());
  }
  return kWidth * double{kHeight} / 1e6 / best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const Bytes rgb = makeRgb();
  struct Case {
    const char* name;
    Bytes file;
    Reader reader;
  };
  const Case cases[] = {
      {"BMP 24-bit", makeBmp(rgb),
       [](auto f, auto& p, auto& e) { return kolamo::readBmp(f, p, e); }},
      {"TGA 24-bit", makeTga(rgb),
       [](auto f, auto& p, auto& e) { return kolamo::readTga(f, p, e); }},
      {"PCX 24-bit", makePcx(rgb, false), kolamo::readPcx},
      {"PCX 24-bit RLE", makePcx(rgb, true), kolamo::readPcx},
      {"PSD RGB raw", makePsd(rgb),
       [](auto f, auto& p, auto& e) { return kolamo::readPsd(f, p, e); }},
  };
  std::printf("%u x %u pixels, best of %d rounds\n", kWidth, kHeight, rounds);
  int status = 0;
  for (const Case& c : cases) {
    const double mps = measure(c.reader, c.file, rgb, rounds);
    std::printf("%-16s %8.1f MB file %8.0f MP/s%s\n", c.name, c.file.size() / 1e6, mps,
                mps == 0 ? "  (read failed or pixels differ)" : "");
    if (mps == 0) status = 1;
  }
  return status;
}
