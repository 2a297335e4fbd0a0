// A sprite sheet as `noscale nodupes checkflip mosaic map=` builds it: 3000 PNG sprites of 16 to
// 96 pixels, 20% of them exact copies and 10% mirrored copies of others, into 2048 x 2048. Times
// the steps of the placement loop one by one (decoding, the copy search, the free-space search,
// drawing), the plain column-by-column copy search on a sample of the same searches, and the
// real binary on the same folder. Usage: sheet_bench [folder-to-create-the-sprites-in]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/state.h"
#include "bench/sprite_png.h"
#include "decode/png_offsets_reader.h"
#include "layout/free_space_search.h"
#include "placement/draw_picture.h"
#include "placement/duplicate_search.h"
#include "placement/map_file.h"
#include "platform/posix/posix_platform.h"

namespace {

using kolamo::bench::Rgb;
using kolamo::bench::writeSpritePng;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSprites = 3000;
// runBinary spells this size out as outwidth=2048 and outheight=2048 in its command text, so a
// change here has to be made there too.
constexpr int kSheet = 2048;

// Swallows console text so that printing does not count towards the timings; the rest is
// inherited, so files go through the real POSIX code.
class QuietPlatform : public kolamo::PosixPlatform {
 public:
  void writeOut(kolamo::TextView) override {}
  void flushOut() override {}
};

// A sprite as game sheets hold them: a shaded shape with an outline on a black background.
Rgb makeSprite(std::mt19937& rng) {
  std::uniform_int_distribution<int> side(16, 96);
  std::uniform_int_distribution<int> byte(0, 255);
  Rgb img;
  img.w = side(rng);
  img.h = side(rng);
  // The zero fill is the black background: pixels outside the ellipse are skipped below and keep
  // it.
  img.pixels.assign(size_t(img.w) * img.h * 3, 0);
  const double cx = img.w / 2.0, cy = img.h / 2.0;
  // The radii come to 0.3 to 0.498 of the side, so the shape stays inside the picture: 15 to 24.9
  // pixels for a width of 50.
  const double rx = img.w * (0.3 + 0.2 * (rng() % 100) / 100.0);
  const double ry = img.h * (0.3 + 0.2 * (rng() % 100) / 100.0);
  const int base[3] = {byte(rng), byte(rng), byte(rng)};
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const double dx = (x - cx + 0.5 * (x % 3)) / rx, dy = (y - cy) / ry;
      const double d = dx * dx + dy * dy;
      if (d > 1.0) continue;
      uint8_t* p = img.pixels.data() + (size_t(y) * img.w + x) * 3;
      // The ring from 0.85 to 1.0 is the outline, at a quarter of the base colour. Inside it the
      // shade falls from 1.0 at the centre to about 0.575, with a slight slope from left to right.
      const double shade = d > 0.85 ? 0.25 : 1.0 - 0.5 * d + 0.1 * (x - cx) / img.w;
      for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::clamp(base[c] * shade + (rng() % 8), 0.0, 255.0));
    }
  }
  return img;
}

// With both flags set the result is the picture turned by 180 degrees. In a row 5 pixels wide, fh
// makes x = 0 take its pixel from column 4.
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

struct Corpus {
  std::vector<fs::path> files;  // in the order the bench places them
  int distinct = 0, copies = 0, mirrors = 0;
};

// One generator with a fixed seed drives the rolls, the shapes and the shuffle, so an extra draw
// anywhere changes every sprite after it.
Corpus makeCorpus(const fs::path& root) {
  std::mt19937 rng(2048);
  std::vector<Rgb> originals;
  Corpus corpus;
  for (int i = 0; i < kSprites; ++i) {
    // 0 to 19 gives a copy, 20 to 29 a mirrored copy and the rest a new shape. While there are no
    // originals, each roll gives a new shape.
    const int roll = int(rng() % 100);
    Rgb img;
    if (roll < 20 && !originals.empty()) {
      img = originals[rng() % originals.size()];
      ++corpus.copies;
    } else if (roll < 30 && !originals.empty()) {
      // Bit 1 mirrors left to right and bit 2 top to bottom; 0 is left out because it would be an
      // exact copy.
      const int kind = 1 + int(rng() % 3);
      img = mirrored(originals[rng() % originals.size()], kind & 1, kind & 2);
      ++corpus.mirrors;
    } else {
      img = makeSprite(rng);
      originals.push_back(img);
      ++corpus.distinct;
    }
    const fs::path path = root / ("sprite" + std::to_string(i) + ".png");
    if (!writeSpritePng(path, img)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    corpus.files.push_back(path);
  }
  // After the shuffle a mirrored copy can come before its original, which is then the one found as
  // mirrored. The counts found can therefore differ from those in the corpus.
  std::shuffle(corpus.files.begin(), corpus.files.end(), rng);
  return corpus;
}

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The copy search as the rules state it, for comparison.
bool plainSearch(const kolamo::Canvas& canvas, const kolamo::FillBuffer& fill,
                 const kolamo::DecodedPicture& p, bool identical, bool mirror) {
  const int w = int(p.width), h = int(p.height);
  // Bit 1 of the pass mirrors horizontally and bit 2 vertically, so pass 0 is the picture as it is
  // and pass 3 has both flips. With neither flag set no pass runs.
  for (int pass = identical ? 0 : 1; pass < (mirror ? 4 : 1); ++pass) {
    for (int x = 0; x + w <= int(canvas.width); ++x) {
      for (int y = 0; y + h <= int(canvas.height); ++y) {
        if (!fill.filled(x, y)) continue;
        bool same = true;
        for (int py = 0; py < h && same; ++py) {
          for (int px = 0; px < w && same; ++px) {
            const int sx = (pass & 1) ? w - 1 - px : px, sy = (pass & 2) ? h - 1 - py : py;
            same = std::memcmp(canvas.at(x + px, y + py),
                               p.pixels.data() + (size_t(sy) * w + sx) * 3, 3) == 0;
          }
        }
        if (same) return true;
      }
    }
  }
  return false;
}

// Times are in seconds. plain and indexedSample cover the same sampled searches, so their ratio is
// a fair comparison, while copySearch covers all searches.
struct Timings {
  double decode = 0, copySearch = 0, freeSpace = 0, draw = 0, plain = 0, indexedSample = 0;
  int drawn = 0, identical = 0, mirrored = 0, noSpace = 0, searches = 0, sampled = 0;
};

constexpr int kPlainSampleEvery = 300;  // the plain search takes about a second each

// Takes one sprite through decoding, copy search, free-space search and drawing. A sprite that was
// read ends in exactly one of identical, mirrored, noSpace or drawn; one that was not read leaves
// before anything is counted.
void placeOne(kolamo::Kolamo& k, const fs::path& file, kolamo::CanvasIndex& index, Timings& t) {
  using namespace kolamo;
  const Text path = textFromOsBytes(file.string());
  DecodedPicture pic;
  DecodeContext ctx{k.platform, k.console, k.decoder, false};
  auto t0 = Clock::now();
  if (decodePicture(ctx, path, pic) != DecodeOutcome::read || !pic.hasPixels()) return;
  // Cleared first, so that offsets of the previous sprite cannot end up in this one's map line.
  k.pngOffsets = PngOffsets{};
  readPngOffsets(k.platform, k.console, k.settings.mapPath, path, k.pngOffsets);
  t.decode += seconds(t0);
  if (k.canvas.exists() && k.fill.exists()) {
    t0 = Clock::now();
    const auto match = findDuplicate(k.console, k.settings, k.canvas, k.fill, pic, index);
    const double took = seconds(t0);
    t.copySearch += took;
    if (++t.searches % kPlainSampleEvery == 0) {
      const auto p0 = Clock::now();
      // Both flags are true to match noDupes and checkFlip as set in main; other settings there
      // would make the comparison below meaningless. Only whether a match exists is compared, not
      // its place or kind.
      const bool plainFound = plainSearch(k.canvas, k.fill, pic, true, true);
      t.plain += seconds(p0);
      t.indexedSample += took;
      ++t.sampled;
      if (plainFound != match.has_value())
        std::fprintf(stderr, "MISMATCH at search %d\n", t.searches);
    }
    if (match) {
      (match->kind == MatchKind::identical ? t.identical : t.mirrored)++;
      appendMapLine(k.mapLines, k.settings.mapPath, path, match->x, match->y, int32_t(pic.width),
                    int32_t(pic.height), k.pngOffsets);
      // A copy is recorded but not drawn, so the canvas and its index stay as they are.
      return;
    }
  }
  k.loop.minMosaicWidth = int32_t(pic.width);
  k.loop.minMosaicHeight = int32_t(pic.height);
  FreeSpaceContext fctx{k.console, k.random, k.errorCode};
  t0 = Clock::now();
  const int32_t found = findFreeRect(k.fill, kSheet, kSheet, k.target, k.loop.minMosaicWidth,
                                     k.loop.minMosaicHeight, {false, false, true}, fctx);
  t.freeSpace += seconds(t0);
  if (found == 0) {
    ++t.noSpace;
    return;
  }
  // Read before drawPicture gets the state, because the choice below depends on the value from
  // before the drawing.
  const bool first = k.firstPictureOfRun;
  t0 = Clock::now();
  const DrawResult r = drawPicture(drawContext(k), path, pic);
  t.draw += seconds(t0);
  if (!r.drawn) {
    ++t.noSpace;
    return;
  }
  ++t.drawn;
  // The index has to follow each drawing: the first drops it whole, later ones report just the
  // rectangle drawn.
  if (first) {
    index.invalidate();
  } else {
    index.canvasChanged(k.canvas, r.x, r.y, r.width, r.height);
  }
}

double runBinary(const fs::path& binary, const fs::path& sprites, const fs::path& work) {
  const std::string command = "'" + binary.string() + "' path='" + sprites.string() +
                              "' noscale nodupes checkflip mosaic maxerr=100000 outwidth=2048 "
                              "outheight=2048 outfile='" +
                              (work / "sheet.bmp").string() + "' map='" +
                              (work / "binary.map").string() + "' > /dev/null";
  const auto t0 = Clock::now();
  const int rc = std::system(command.c_str());
  const double s = seconds(t0);
  // Gives -1 only when the command could not be started; a failing exit status still returns the
  // time, which includes starting the shell.
  return (rc == -1) ? -1 : s;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  // A folder of its own, since remove_all wipes it before and after the run and must not touch the
  // rest of the folder given.
  const fs::path root = base / "kolamo-sheet-bench";
  const fs::path sprites = root / "sprites";
  fs::remove_all(root);
  fs::create_directories(sprites);
  const Corpus corpus = makeCorpus(sprites);

  QuietPlatform platform;
  kolamo::Kolamo k(platform);
  kolamo::Settings& s = k.settings;
  s.outputWidth = s.outputHeight = kSheet;
  s.maxScale = -1;
  s.noDupes = s.checkFlip = s.mosaic = true;
  s.mapPath = kolamo::textFromOsBytes((root / "sheet.map").string());
  platform.truncateFile(s.mapPath);
  kolamo::startLoopState(s, k.loop);
  k.target = {0, 0, kSheet, kSheet};
  kolamo::CanvasIndex index;
  Timings t;
  const auto start = Clock::now();
  for (const fs::path& file : corpus.files) placeOne(k, file, index, t);
  const double total = seconds(start);

  std::printf("sprites: %d (%d distinct, %d exact copies, %d mirrored copies), sheet %dx%d\n",
              kSprites, corpus.distinct, corpus.copies, corpus.mirrors, kSheet, kSheet);
  std::printf("drawn %d, recorded as copies %d identical + %d mirrored, no space %d\n", t.drawn,
              t.identical, t.mirrored, t.noSpace);
  std::printf("decode (PNG + chunks): %9.1f ms\n", t.decode * 1000);
  std::printf("copy search (indexed): %9.1f ms over %d searches\n", t.copySearch * 1000,
              t.searches);
  std::printf("free-space search:     %9.1f ms\n", t.freeSpace * 1000);
  std::printf("drawing:               %9.1f ms\n", t.draw * 1000);
  // The loop's clock also ran during the sampled plain searches, so their time is taken off.
  std::printf("whole loop:            %9.1f ms (without the plain searches)\n",
              (total - t.plain) * 1000);
  std::printf("copy search / decode: %.2f (goal: below 1.00)\n", t.copySearch / t.decode);
  if (t.sampled > 0) {
    std::printf(
        "plain column-by-column search on every %dth search (%d searches): %.1f ms, "
        "indexed on the same: %.2f ms (%.0fx)\n",
        kPlainSampleEvery, t.sampled, t.plain * 1000, t.indexedSample * 1000,
        t.plain / std::max(t.indexedSample, 1e-9));
  }
  // Goes two levels up from this program: build/bench/sheet_bench looks for build/kolamo.
  const fs::path binary = fs::path(argv[0]).parent_path().parent_path() / "kolamo";
  if (fs::exists(binary)) {
    std::printf("kolamo binary, same folder and options: %.1f ms\n",
                runBinary(binary, sprites, root) * 1000);
  }
  fs::remove_all(root);
  return 0;
}
