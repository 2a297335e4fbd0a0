// The 4096 x 4096 sprite sheet as a BMP and as a PNG: file sizes and write times, side by side
// with turning the BMP into a PNG with ImageMagick and with Pillow, and the time of
// kolamo-sheet verify on the sheet. The sprites (shaded shapes on black, 20% exact and 10%
// mirrored copies) are made here, the sheet by the kolamo binary.
// Usage: sheet_output_bench [folder-to-work-in [--keep]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/png_output.h"
#include "bench/sprite_png.h"
#include "decode/decode_picture.h"
#include "platform/bmp_file.h"
#include "platform/posix/posix_platform.h"

namespace {

using kolamo::bench::Rgb;
using kolamo::bench::writeSpritePng;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSheet = 4096;
// About 70% of the sprites are new: 4900 with a mean of 56 x 56 pixels make some 15.4 million
// pixels, against 16.8 million on the sheet, enough to come close to filling it.
constexpr int kSprites = 7000;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

Rgb makeSprite(std::mt19937& rng) {
  std::uniform_int_distribution<int> side(16, 96);
  std::uniform_int_distribution<int> byte(0, 255);
  Rgb img;
  img.w = side(rng);
  img.h = side(rng);
  img.pixels.assign(size_t(img.w) * img.h * 3, 0);
  // Radii of 45% of each side leave a black margin around the shape.
  const double cx = img.w / 2.0, cy = img.h / 2.0, rx = img.w * 0.45, ry = img.h * 0.45;
  const int base[3] = {byte(rng), byte(rng), byte(rng)};
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry, d = dx * dx + dy * dy;
      if (d > 1.0) continue;
      uint8_t* p = img.pixels.data() + (size_t(y) * img.w + x) * 3;
      // In the middle column at d = 0.5 the shade is 0.75, so a base value of 200 becomes 150.
      // Beyond d = 0.85 the fixed 0.25 draws the outline, and 200 becomes 50.
      const double shade = d > 0.85 ? 0.25 : 1.0 - 0.5 * d + 0.1 * (x - cx) / img.w;
      // Just right of the centre the shade can reach about 1.001, which takes a base of 255 to
      // 255.26; clamping brings it into range before the cast to a byte.
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(base[c] * shade, 0.0, 255.0));
    }
  }
  return img;
}

// Each output pixel is fetched from the opposite column, row or both. With fv set and a height of
// 3, row 0 takes row 2 and row 1 stays in place.
Rgb mirrored(const Rgb& src, bool fh, bool fv) {
  Rgb out = src;
  for (int y = 0; y < src.h; ++y) {
    for (int x = 0; x < src.w; ++x) {
      const int sx = fh ? src.w - 1 - x : x, sy = fv ? src.h - 1 - y : y;
      std::memcpy(out.pixels.data() + (size_t(y) * src.w + x) * 3,
                  src.pixels.data() + (size_t(sy) * src.w + sx) * 3, 3);
    }
  }
  return out;
}

void makeSprites(const fs::path& folder) {
  // A fixed seed keeps the sprite set the same between runs with the same standard library, so
  // sizes and times stay comparable.
  std::mt19937 rng(4096);
  std::vector<Rgb> originals;
  for (int i = 0; i < kSprites; ++i) {
    const int roll = int(rng() % 100);
    Rgb img;
    if (roll < 20 && !originals.empty()) {
      img = originals[rng() % originals.size()];
    } else if (roll < 30 && !originals.empty()) {
      // Values 1, 2 and 3 stand for a horizontal flip, a vertical flip and both; 0 would be an
      // exact copy.
      const int kind = 1 + int(rng() % 3);
      img = mirrored(originals[rng() % originals.size()], kind & 1, kind & 2);
    } else {
      img = makeSprite(rng);
      originals.push_back(img);
    }
    char name[32];
    // Zero padding makes name order equal to creation order: s00002 sorts before s00010, which it
    // would not do without the zeros.
    std::snprintf(name, sizeof name, "s%05d.png", i);
    writeSpritePng(folder / name, img);
  }
}

// Seconds the command took, whatever its exit status (a full mosaic ends with 99, a failed
// verification with 1); -1 when it could not be run.
double timeCommand(const std::string& command) {
  const auto t0 = Clock::now();
  // In a chain such as "cd ... && tool" the redirection applies to the tool, the last command. The
  // time includes starting the shell.
  const int rc = std::system((command + " > /dev/null 2>&1").c_str());
  return rc == -1 ? -1 : seconds(t0);
}

// Writes the sheet's pixels through the program's own replacement and encoders; seconds taken.
template <typename Encode>
double timeWrite(kolamo::Platform& platform, const fs::path& path, Encode&& encode) {
  const auto t0 = Clock::now();
  auto file = platform.createReplacement(kolamo::textFromOsBytes(path.string()));
  // The order matters: the replacement is committed only after the encoder has succeeded. The time
  // covers creation, encoding and commit, and a failure in any of them gives -1.
  if (!file || !encode(*file) || !file->commit()) return -1;
  return seconds(t0);
}

// Megabytes of 1,000,000 bytes. A missing file gives -1, which shows in the table when a tool
// produced no output.
double megabytes(const fs::path& p) { return fs::exists(p) ? fs::file_size(p) / 1e6 : -1; }

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path root = base / "kolamo-sheet-output-bench";
  // Made absolute because the commands below change folder first; a relative path to the binaries
  // would no longer lead to them.
  const fs::path bin = fs::absolute(argv[0]).parent_path().parent_path();
  fs::remove_all(root);
  fs::create_directories(root / "sprites");
  makeSprites(root / "sprites");
  // Running each command from the work folder gives relative names such as sprites, sheet.bmp and
  // sheet.map the same meaning for all the tools.
  const std::string cd = "cd '" + root.string() + "' && ";
  const std::string size =
      " outwidth=" + std::to_string(kSheet) + " outheight=" + std::to_string(kSheet);
  const double compose = timeCommand(cd + "'" + (bin / "kolamo").string() +
                                     "' path=sprites noscale nodupes checkflip mosaic sequential "
                                     "firstfile maxerr=100000 map=sheet.map outfile=sheet.bmp" +
                                     size);
  std::printf("sheet %dx%d from %d sprites: kolamo run %.2f s\n", kSheet, kSheet, kSprites,
              compose);

  kolamo::PosixPlatform platform;
  kolamo::DecoderState state;
  kolamo::Console console(platform);
  kolamo::DecodeContext ctx{platform, console, state, false};
  kolamo::DecodedPicture sheet;
  kolamo::decodePicture(ctx, kolamo::textFromOsBytes((root / "sheet.bmp").string()), sheet);
  // The outcome of decodePicture is not looked at; the presence of pixels decides whether there is
  // a sheet to write.
  if (!sheet.hasPixels()) {
    std::printf("the sheet could not be read\n");
    return 1;
  }
  // Points into `sheet`, which must stay alive and unchanged while the three writers below use it.
  const uint8_t* px = sheet.pixels.data();
  const int32_t w = int32_t(sheet.width), h = int32_t(sheet.height);
  const double bmp = timeWrite(platform, root / "out.bmp", [&](kolamo::OutputFile& f) {
    // Rows are packed without padding, so a row of 4096 pixels takes 12,288 bytes.
    return kolamo::writeBmp(f, px, w, h, w * 3, 24, {});
  });
  const double png = timeWrite(platform, root / "out.png", [&](kolamo::OutputFile& f) {
    return kolamo::writePng(f, px, w, h, false);
  });
  const double rgba = timeWrite(platform, root / "out-rgba.png", [&](kolamo::OutputFile& f) {
    return kolamo::writePng(f, px, w, h, true);
  });
  // The outside tools also have to start up and read the BMP within their time, while the writers
  // above begin with decoded pixels in memory.
  const double magick = timeCommand(cd + "convert-im6.q16 sheet.bmp magick.png");
  const double pillow = timeCommand(
      cd +
      "/usr/bin/python3 -c \"from PIL import Image; Image.open('sheet.bmp').save('pillow.png')\"");
  std::printf("%-34s %9s %9s\n", "write", "MB", "seconds");
  std::printf("%-34s %9.2f %9.3f\n", "kolamo BMP", megabytes(root / "out.bmp"), bmp);
  std::printf("%-34s %9.2f %9.3f\n", "kolamo PNG (RGB)", megabytes(root / "out.png"), png);
  std::printf("%-34s %9.2f %9.3f\n", "kolamo PNG (RGBA, pinkalpha)",
              megabytes(root / "out-rgba.png"), rgba);
  std::printf("%-34s %9.2f %9.3f\n", "ImageMagick convert BMP to PNG",
              megabytes(root / "magick.png"), magick);
  std::printf("%-34s %9.2f %9.3f\n", "Pillow BMP to PNG", megabytes(root / "pillow.png"), pillow);

  const std::string verify = cd + "'" + (bin / "kolamo-sheet").string() + "' verify ";
  const double verifyBmp = timeCommand(verify + "out.bmp sheet.map");
  // A second, untimed run, because timeCommand does not pass on the exit status that tells a match
  // from a mismatch.
  const int bmpStatus = std::system((verify + "out.bmp sheet.map > /dev/null").c_str());
  std::printf("kolamo-sheet verify on the BMP sheet: %.3f s (%s)\n", verifyBmp,
              bmpStatus == 0 ? "every line matches" : "MISMATCH");
  std::printf("kolamo-sheet verify on the PNG sheet: %.3f s\n",
              timeCommand(verify + "out.png sheet.map"));
  std::printf("map lines: ");
  // The child process writes to the same output directly; without the flush its count could appear
  // ahead of text still buffered here.
  std::fflush(stdout);
  std::system(("wc -l < '" + (root / "sheet.map").string() + "'").c_str());
  // The keep option is read only as the second argument, after a folder. Testing argc first keeps
  // a null argv[2] from reaching std::string.
  if (argc <= 2 || std::string(argv[2]) != "--keep") fs::remove_all(root);
  return 0;
}
