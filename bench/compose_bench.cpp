// Composition speed, side by side with the tools a user would otherwise run, on the same files:
// 1. one wallpaper: a 4000x3000 picture resampled to 1920x1080 by our resampler, by ImageMagick
//    (-filter Spline) and by vipsthumbnail;
// 2. a mosaic of 100 photos of about 12 MP into 3840x2160 by the kolamo binary (targets clamped
//    to 384x216, so all 100 find a place), against the decode-only time of the pictures it
//    placed and against ImageMagick's montage of the same photos.
// Usage: compose_bench <work-folder> [kolamo-binary]   (without the binary only the wallpaper runs)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "app/state.h"
#include "decode/decode_picture.h"
#include "placement/resample.h"
#include "platform/bmp_file.h"
#include "platform/posix/posix_platform.h"

namespace fs = std::filesystem;

namespace {

// `rgb` holds 3 bytes a pixel, row after row without padding: pixel (x, y) starts at (y * width +
// x) * 3.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Photo-like content: smooth colour fields, edges and fine texture, different for every seed.
Picture synthetic(int32_t w, int32_t h, uint32_t seed) {
  Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
  // Everything derives from `seed`, so the same seed and size give the same picture on each run
  // and timings stay comparable. The unsigned products wrap around by design of the generator.
  uint32_t noise = seed * 2654435761u + 1;
  const double fx = 3.0 + seed % 7, fy = 2.0 + seed % 5;
  for (int32_t y = 0; y < h; ++y) {
    const double v = double(y) / h;
    for (int32_t x = 0; x < w; ++x) {
      const double u = double(x) / w;
      noise = noise * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, shifted here to a grain of -8 to 7.
      const int grain = int(noise >> 28) - 8;
      // Checkerboard cells whose size depends on the seed: for seed 1 they are 38 by 30 pixels,
      // and a cell is bright when its column and row numbers add up to an even number.
      const bool band = ((x / (37 + seed % 50)) + (y / (29 + seed % 40))) % 2 == 0;
      uint8_t* px = &p.rgb[(size_t(y) * w + x) * 3];
      px[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(fx * u + seed)) + grain, 0, 255));
      // The sine can pull green below 0; without the clamp the narrowing to a byte would wrap it
      // to a bright value.
      px[1] = uint8_t(
          std::clamp(int(200 * v * (band ? 0.9 : 0.6) + 40 * std::sin(fy * v)) + grain, 0, 255));
      px[2] = uint8_t(std::clamp(int(255 * (1 - u) * v) + grain, 0, 255));
    }
  }
  return p;
}

bool writePpm(const fs::path& path, const Picture& p) {
  std::ofstream out(path, std::ios::binary);
  // Binary PPM with a maximum of 255 takes the bytes exactly as Picture stores them, so no
  // conversion is needed.
  out << "P6\n" << p.width << " " << p.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
  return bool(out);
}

// False means that the file could not be opened or closed. An error inside libjpeg goes to its
// standard handler, which ends the process.
bool writeJpeg(const fs::path& path, const Picture& p) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The handler has to be in place before jpeg_create_compress, which may already report through
  // it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(p.width);
  cinfo.image_height = JDIMENSION(p.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after them
  // because they would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg advances next_scanline itself as it takes rows. The cast is needed because JSAMPROW
    // is not const, though compression only reads the row.
    JSAMPROW row = const_cast<uint8_t*>(&p.rgb[size_t(cinfo.next_scanline) * p.width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Buffered data may reach the disk only here, so a full disk can show up first in this result.
  return std::fclose(file) == 0;
}

// The steady clock does not jump when the system time is set, so differences between two calls are
// valid durations.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename F>
double bestSeconds(F&& f, int rounds = 3) {
  // Keeps the shortest round, since other work on the machine can only add time. The start value
  // is merely larger than a real measurement.
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = now();
    f();
    best = std::min(best, now() - t0);
  }
  return best;
}

bool haveCommand(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Best wall time of a shell command, or a negative value when it failed.
double timeCommand(const std::string& command, int rounds = 3) {
  bool ok = true;
  // After a failure `ok` stops the later rounds from running the command. Their near-zero times do
  // no harm, as the result is then -1 instead of a time.
  const double t = bestSeconds([&] { ok = ok && std::system(command.c_str()) == 0; }, rounds);
  return ok ? t : -1;
}

void report(const char* what, double seconds, double reference) {
  // timeCommand's negative result ends here, before it could be printed as a time or a ratio.
  if (seconds < 0) {
    std::printf("  %-46s  failed or not installed\n", what);
    return;
  }
  // A ratio above 1 means slower than ours: 0.5 s against a reference of 0.25 s prints 500.0 ms
  // and 2.00x.
  std::printf("  %-46s %9.1f ms  (%.2fx ours)\n", what, seconds * 1000, seconds / reference);
}

std::string shellQuoted(const std::string& s) {
  std::string quoted(1, '\'');
  quoted.append(s).push_back('\'');
  return quoted;
}

bool decodeFile(kolamo::PosixPlatform& platform, const fs::path& path,
                kolamo::DecodedPicture& picture) {
  // Console and decoder state are new for each call, so a decode cannot profit from state left by
  // the one before.
  kolamo::Console console(platform);
  kolamo::DecoderState state;
  kolamo::DecodeContext ctx{platform, console, state};
  picture = {};
  return kolamo::decodePicture(ctx, kolamo::textFromOsBytes(path.string()), picture) ==
             kolamo::DecodeOutcome::read &&
         picture.hasPixels();
}

void wallpaper(const fs::path& work) {
  constexpr int32_t kSrcW = 4000, kSrcH = 3000, kDstW = 1920, kDstH = 1080;
  const Picture src = synthetic(kSrcW, kSrcH, 1);
  const fs::path ppm = work / "wall.ppm", tif = work / "wall.tif";
  // ImageMagick turns the PPM into an uncompressed TIFF, so both our run and the tools start from
  // the same file with little decoding work. A nonzero status counts as failure.
  if (!writePpm(ppm, src) ||
      std::system(("convert-im6.q16 " + shellQuoted(ppm) + " -compress none " + shellQuoted(tif))
                      .c_str())) {
    std::printf("could not write %s\n", tif.c_str());
    return;
  }
  // Allocated outside the timed lambdas, so the rounds measure work on a buffer that already
  // exists.
  std::vector<uint8_t> dst(size_t(kDstW) * kDstH * 3);
  const double resample = bestSeconds(
      [&] { kolamo::resampleBSpline(src.rgb.data(), kSrcW, kSrcH, dst.data(), kDstW, kDstH); }, 5);

  kolamo::PosixPlatform platform;
  const double fileToFile = bestSeconds([&] {
    kolamo::DecodedPicture pic;
    if (!decodeFile(platform, tif, pic)) return;
    kolamo::resampleBSpline(pic.pixels.data(), int32_t(pic.width), int32_t(pic.height), dst.data(),
                            kDstW, kDstH);
    const auto bmp = kolamo::encodeBmp(dst.data(), kDstW, kDstH, kDstW * 3, 24, {});
    // The temporary stream is destroyed at the end of this statement, so flushing and closing the
    // file fall inside the timed round.
    std::ofstream(work / "ours.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
  });

  // The exclamation mark forces the exact size. Without it the 4:3 source would keep its shape and
  // come out as 1440x1080, fewer pixels than ours.
  const std::string resize = " -filter Spline -resize 1920x1080! ";
  const std::string im =
      "convert-im6.q16 " + shellQuoted(tif) + resize + shellQuoted(work / "im.bmp");
  const std::string vips =
      "vipsthumbnail " + shellQuoted(tif) + " -s 1920x1080! -o " + shellQuoted(work / "vips.ppm");
  std::printf("wallpaper: %dx%d uncompressed TIFF -> %dx%d\n", kSrcW, kSrcH, kDstW, kDstH);
  std::printf("  %-46s %9.1f ms\n", "ours, resample only (pixels in memory)", resample * 1000);
  // Passed as its own reference, this line shows 1.00x and is the base for the tools below.
  report("ours, TIFF -> BMP file (decode+resample+write)", fileToFile, fileToFile);
  report("convert-im6.q16 -filter Spline (all threads)", timeCommand(im), fileToFile);
  // The assignment in front of the command sets the limit for that one process only.
  report("convert-im6.q16 -filter Spline (1 thread)", timeCommand("MAGICK_THREAD_LIMIT=1 " + im),
         fileToFile);
  report("vipsthumbnail, lanczos3 (all threads)", timeCommand(vips), fileToFile);
  report("vipsthumbnail, lanczos3 (1 thread)", timeCommand("VIPS_CONCURRENCY=1 " + vips),
         fileToFile);
}

// 100 photos of about 12 MP in landscape and portrait; made once and kept in the work folder.
std::vector<fs::path> photos(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<fs::path> files;
  for (uint32_t i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%03u.jpg", i);
    const fs::path path = folder / name;
    // Added before the check for an existing file, so the list names all 100 photos whether they
    // were made now or earlier.
    files.push_back(path);
    if (fs::exists(path)) continue;
    // Every fifth photo is portrait, 20 in all. Landscape widths cycle through 4000, 4016 and
    // 4032.
    const bool portrait = i % 5 == 4;
    const int32_t w = portrait ? 3000 : 4000 + int32_t(i % 3) * 16;
    const int32_t h = portrait ? 4000 : 3000;
    // Seeds start at 2, because seed 1 belongs to the wallpaper picture.
    if (!writeJpeg(path, synthetic(w, h, i + 2))) std::printf("could not write %s\n", name);
  }
  return files;
}

// The paths the run chose, from its "Chose #n: path" lines.
std::vector<fs::path> chosenPaths(const fs::path& log) {
  std::ifstream in(log);
  std::vector<fs::path> chosen;
  for (std::string line; std::getline(in, line);) {
    // Takes the first colon and space, so a path that contains the same pair stays whole: Chose
    // #3: a: b.jpg gives a: b.jpg.
    const size_t colon = line.find(": ");
    if (line.rfind("Chose #", 0) == 0 && colon != std::string::npos) {
      chosen.emplace_back(line.substr(colon + 2));
    }
  }
  return chosen;
}

void mosaic(const fs::path& work, const std::string& kolamo) {
  const fs::path folder = work / "photos";
  const std::vector<fs::path> files = photos(folder);
  const fs::path log = work / "mosaic.log";
  // The shell truncates the log in each round, so after the timing it holds the choices of the
  // last round alone. Tiles of at most 384x216 fit 10 by 10 into 3840x2160.
  const std::string run =
      shellQuoted(kolamo) + " path=" + shellQuoted(folder) +
      " mosaic firstfile sequential outwidth=3840 outheight=2160" +
      " maxmosaicx=384 maxmosaicy=216 outfile=" + shellQuoted(work / "mosaic.bmp") + " > " +
      shellQuoted(log);
  // Exit code 99 is a mosaic that ran until its space was filled.
  const double ours = bestSeconds([&] { std::system(run.c_str()); });
  const std::vector<fs::path> chosen = chosenPaths(log);

  kolamo::PosixPlatform platform;
  const double decodeOnly = bestSeconds([&] {
    kolamo::DecodedPicture pic;
    // Decodes just the photos the run chose, one after another, to give the base for the overhead
    // figure below.
    for (const fs::path& f : chosen) decodeFile(platform, f, pic);
  });

  const int tiles = int(chosen.size());
  // Picks a grid whose tiles are close to 16:9. For 100 tiles the root is 13.3, giving 14 columns,
  // 8 rows and tiles of 274x270. The minimum of 1 avoids dividing by zero when nothing was chosen.
  const int columns = std::max(1, int(std::ceil(std::sqrt(tiles * 3840.0 / 2160.0))));
  const int rows = std::max(1, (tiles + columns - 1) / columns);
  const int tileW = 3840 / columns, tileH = 2160 / rows;
  const std::string tile = std::to_string(tileW) + "x" + std::to_string(tileH);
  std::string montage = "montage-im6.q16";
  for (const fs::path& f : chosen) {
    montage.push_back(' ');
    // The size in brackets makes ImageMagick shrink each photo as it is read, so the montage need
    // not keep all of them at full size.
    montage.append(shellQuoted(f.string() + "[" + tile + "]"));
  }
  montage += " -tile " + std::to_string(columns) + "x -geometry " + tile + "+0+0 " +
             shellQuoted(work / "montage.bmp");
  // Runs a single round, unlike the best of three for ours; -1 makes report print its failure line
  // when the tool is absent.
  const double im = haveCommand("montage-im6.q16") ? timeCommand(montage, 1) : -1;

  std::printf(
      "mosaic: %zu photos of about 12 MP (JPEG q90) into 3840x2160, %d decoded by the run\n",
      files.size(), tiles);
  std::printf("  %-46s %9.1f ms\n", "ours, decode only of the same photos", decodeOnly * 1000);
  report("ours, kolamo mosaic (whole run)", ours, ours);
  // A run of 1.2 s over 1.0 s of decoding prints 20%.
  std::printf("  composition overhead over decode-only: %.0f%% (goal: at most 30%%)\n",
              (ours / decodeOnly - 1) * 100);
  report("montage-im6.q16, same photos, read-time resize", im, ours);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: compose_bench <work-folder> [kolamo-binary]\n");
    return 2;
  }
  const fs::path work = argv[1];
  fs::create_directories(work);
  // Checked up front because even our own wallpaper timing reads the TIFF this command makes.
  if (!haveCommand("convert-im6.q16")) {
    std::fprintf(stderr, "convert-im6.q16 (imagemagick) is needed to make the test file\n");
    return 2;
  }
  wallpaper(work);
  if (argc > 2) mosaic(work, argv[2]);
  return 0;
}
