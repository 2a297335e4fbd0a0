// The output as a PNG file, read back by Pillow and compared with the BMP of the same run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "e2e/sheet_run.h"

namespace kolamo::testing {
namespace {

// Writes "MODE WIDTH HEIGHT\n" and the raw pixels (RGB or RGBA, top-down) of a PNG file.
const std::string kDecodePng =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "im.load()\n"
    "head = '%s %d %d\\n' % (im.mode, im.size[0], im.size[1])\n"
    "open(sys.argv[2], 'wb').write(head.encode() + im.tobytes())\n";

struct PngPicture {
  std::string mode;
  int width = 0, height = 0;
  std::string pixels;
};

PngPicture decodeWithPillow(const SheetFolder& f, const std::string& name) {
  const ProcessResult r = f.python(kDecodePng, {name, "decoded.raw"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string raw = f.dir.read("decoded.raw");
  PngPicture p;
  const size_t end = raw.find('\n');
  if (end == std::string::npos) return p;
  std::istringstream head(raw.substr(0, end));
  head >> p.mode >> p.width >> p.height;
  p.pixels = raw.substr(end + 1);
  return p;
}

// IHDR as the file holds it: bit depth, colour type and interlace method.
struct Header {
  int depth, colourType, interlace;
  bool operator==(const Header&) const = default;
};
Header pngHeader(const std::string& file) {
  if (file.size() < 29 || file.compare(12, 4, "IHDR") != 0) return {-1, -1, -1};
  return {uint8_t(file[24]), uint8_t(file[25]), uint8_t(file[28])};
}

struct SameRunCase {
  const char* label;
  std::vector<std::string> sprites;
  std::string pngName;
  int width, height;
  std::vector<std::string> options;
};

// The PNG holds exactly the BMP's pixels, whatever the letter case of the ending, for sizes whose
// BMP rows need padding and for a mosaic with a background and mirrored copies.
TEST(PngOutput, HoldsThePixelsOfTheBmpOfTheSameRun) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  const std::vector<SameRunCase> cases = {
      {"sprite sheet",
       {"a.png", "a-flop.png", "b.png", "c.png", "photo.jpg", "e.bmp"},
       "sheet.png",
       45,
       31,
       {}},
      {"upper-case ending", {"c.png", "photo.jpg"}, "SHEET.PNG", 29, 17, {}},
      {"mixed-case ending", {"b.png", "e.bmp"}, "sheet.Png", 23, 9, {"bgfirst"}},
  };
  for (const SameRunCase& c : cases) {
    SCOPED_TRACE(c.label);
    SheetFolder f;
    for (const std::string& s : c.sprites) f.add(s);
    const ProcessResult asBmp = f.sheet("sheet.bmp", c.width, c.height, c.options);
    const ProcessResult asPng = f.sheet(c.pngName, c.width, c.height, c.options);
    ASSERT_EQ(asBmp.exitCode, asPng.exitCode);
    EXPECT_EQ(asPng.out, asBmp.out);  // nothing printed differs
    const std::string file = f.dir.read(c.pngName);
    EXPECT_EQ(file.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_EQ(pngHeader(file), (Header{8, 2, 0}));  // 8-bit RGB, not interlaced
    const std::optional<BmpPicture> bmp = readBmpPicture(f.dir.read("sheet.bmp"));
    ASSERT_TRUE(bmp);
    const PngPicture png = decodeWithPillow(f, c.pngName);
    ASSERT_EQ(png.mode, "RGB");
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    ASSERT_EQ(png.pixels.size(), size_t(c.width) * c.height * 3);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const char* p = png.pixels.data() + (size_t(y) * c.width + x) * 3;
        ASSERT_EQ((Rgb{uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])}), bmp->at(x, y))
            << "at " << x << "," << y;
      }
    }
  }
}

// With pinkalpha, alpha 0 stands exactly where the BMP has the key colour: the background, the
// decoded transparency of keyed.png and its opaque key pixel; near-key colours stay opaque.
TEST(PngOutput, PinkalphaMakesExactlyTheKeyColourTransparent) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  for (const char* s : {"keyed.png", "a.png", "photo.jpg"}) f.add(s);
  const ProcessResult asBmp = f.sheet("sheet.bmp", 41, 19, {"pinkalpha"});
  const ProcessResult asPng = f.sheet("sheet.png", 41, 19, {"pinkalpha"});
  ASSERT_EQ(asPng.exitCode, asBmp.exitCode);
  EXPECT_EQ(asPng.out, asBmp.out);
  EXPECT_EQ(pngHeader(f.dir.read("sheet.png")), (Header{8, 6, 0}));  // 8-bit RGBA
  const std::optional<BmpPicture> bmp = readBmpPicture(f.dir.read("sheet.bmp"));
  ASSERT_TRUE(bmp);
  const PngPicture png = decodeWithPillow(f, "sheet.png");
  ASSERT_EQ(png.mode, "RGBA");
  ASSERT_EQ(png.pixels.size(), size_t(41) * 19 * 4);
  int keyed = 0, nearKey = 0;
  const Rgb key{255, 0, 255};
  for (int y = 0; y < 19; ++y) {
    for (int x = 0; x < 41; ++x) {
      const char* p = png.pixels.data() + (size_t(y) * 41 + x) * 4;
      const Rgb colour{uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])};
      const int alpha = uint8_t(p[3]);
      ASSERT_EQ(colour, bmp->at(x, y)) << "at " << x << "," << y;
      ASSERT_EQ(alpha, colour == key ? 0 : 255) << "at " << x << "," << y;
      keyed += colour == key;
      const int distance = std::abs(colour.r - 255) + colour.g + std::abs(colour.b - 255);
      nearKey += distance == 1;
    }
  }
  EXPECT_GT(keyed, 16);   // the transparent half of keyed.png and the background
  EXPECT_EQ(nearKey, 3);  // (254,0,255), (255,1,255), (255,0,254), each once
}

// The alpha of a binary PGM ("P5 W H 255") as the fixture script writes it.
std::string pgmAlpha(const std::string& file, int width, int height) {
  const std::string head =
      "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  if (file.compare(0, head.size(), head) != 0) return {};
  return file.substr(head.size());
}

// A GIF with a transparent index and a 32-bit TGA with alpha (ImageMagick's, of the picture in
// tests/fixtures/alpha/) are transparent in a pinkalpha PNG sheet exactly where their alpha, as
// an independent decoder reads it, is below 128 (the GIF's transparent pixels), and opaque
// elsewhere in their frames.
TEST(PngOutput, PinkalphaKeepsTheTransparencyOfGifAndTgaSprites) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  const std::string alphaFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/alpha/";
  SheetFolder f;
  std::filesystem::create_directories(f.dir.file("sprites"));
  const std::vector<std::string> sprites{"gif_transparent.gif", "tga_imagemagick.tga"};
  for (const std::string& s : sprites) {
    std::filesystem::copy_file(alphaFixtures + s, f.dir.file("sprites/" + s));
  }
  // Without nodupes: keyed, the two pictures are copies of each other (the TGA mirrored).
  const ProcessResult r =
      runKolamo({"path=sprites", "outwidth=16", "outheight=6", "noscale", "mosaic", "sequential",
                 "firstfile", "pinkalpha", "map=sheet.map", "outfile=sheet.png"},
                f.dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const PngPicture png = decodeWithPillow(f, "sheet.png");
  ASSERT_EQ(png.mode, "RGBA");
  ASSERT_EQ(png.pixels.size(), size_t(16) * 6 * 4);
  const std::vector<std::string> lines = textLines(f.dir.read("sheet.map"));
  ASSERT_EQ(lines.size(), sprites.size()) << f.dir.read("sheet.map");
  for (size_t i = 0; i < sprites.size(); ++i) {
    SCOPED_TRACE(sprites[i]);
    // file|x|y|w|h|...
    std::istringstream fields(lines[i]);
    std::string file, x, y, w, h;
    std::getline(fields, file, '|');
    std::getline(fields, x, '|');
    std::getline(fields, y, '|');
    std::getline(fields, w, '|');
    std::getline(fields, h, '|');
    EXPECT_EQ(file, "sprites/" + sprites[i]);
    ASSERT_EQ(w, "7");
    ASSERT_EQ(h, "4");
    std::ifstream in(alphaFixtures + sprites[i] + ".alpha.pgm", std::ios::binary);
    const std::string alpha = pgmAlpha(std::string(std::istreambuf_iterator<char>(in), {}), 7, 4);
    ASSERT_EQ(alpha.size(), 28u);
    int transparent = 0;
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 7; ++column) {
        const size_t at = (size_t(std::stoi(y) + row) * 16 + std::stoi(x) + column) * 4;
        const bool clear = uint8_t(alpha[size_t(row) * 7 + column]) < 128;
        EXPECT_EQ(uint8_t(png.pixels[at + 3]), clear ? 0 : 255) << "at " << column << "," << row;
        transparent += clear;
      }
    }
    EXPECT_GE(transparent, 9);
  }
  // kolamo-sheet reads the sources the same way.
  const ProcessResult verified = f.verify({"verify", "sheet.png", "sheet.map", "pinkalpha"});
  EXPECT_EQ(verified.exitCode, 0) << verified.out;
}

struct FailureCase {
  const char* label;
  std::vector<std::string> options;
  int exitCode;
  std::string message;
};

// The PNG output fails as the BMP does, and a failed run leaves the previous file as it was.
TEST(PngOutput, FailsLikeTheBmp) {
  const std::vector<FailureCase> cases = {
      {"folder missing",
       {"outfile=missing/sheet.png"},
       20,
       "Can't open output file missing/sheet.png - fatal error.\n"},
      {"nothing drawn",
       {"outfile=old.png", "minwidth=1000"},
       30,
       "Write to file failed - fatal error.\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    SheetFolder f;
    f.add("a.png");
    f.dir.write("old.png", "the previous sheet");
    std::vector<std::string> args{"path=sprites", "outwidth=20", "outheight=20", "noscale"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = runKolamo(args, f.dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(f.dir.read("old.png"), "the previous sheet");
    const auto entries = std::distance(std::filesystem::directory_iterator(f.dir.path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 2);  // old.png and sprites: no temporary file left
  }
}

// fillbuf= is a BMP whatever its name.
TEST(PngOutput, TheFillBufferStaysABmp) {
  SheetFolder f;
  f.add("a.png");
  const ProcessResult r = runKolamo({"path=sprites", "outwidth=20", "outheight=12", "noscale",
                                     "outfile=sheet.png", "fillbuf=fill.png"},
                                    f.dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string fill = f.dir.read("fill.png");
  ASSERT_GT(fill.size(), 54u);
  EXPECT_EQ(fill.compare(0, 2, "BM"), 0);
  EXPECT_EQ(littleEndian(fill, 28, 2), 8u);
  EXPECT_EQ(f.dir.read("sheet.png").compare(1, 3, "PNG"), 0);
}

}  // namespace
}  // namespace kolamo::testing
