// Sprite sheets through the real binary: noscale, nodupes, checkflip and the map file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "support/bmp_file.h"
#include "support/native_path.h"
#include "support/run_process.h"

namespace kolamo::testing {
namespace {

// Runs the real program on small picture sets and checks the sheet, the map file and the printed
// output together. A test copies fixtures into a temporary folder through `SheetRun`, runs the
// program there, then reads back what it wrote. `kSprites` is the shared table of truth: it ties a
// file name to its reference pixels, its mirroring and its own chunk values. `expectCompleteIndex`
// holds parsed map lines against that table without assuming which picture of a family was drawn,
// so it serves ordered and random runs alike; the other tests pin exact lines and messages.
const std::string kFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/sprites/";

// Mirror operations as bits: 1 left-right, 2 top-bottom.
constexpr int kH = 1;
constexpr int kV = 2;

// Several files may share one `base`; those form a picture family, whose members differ only in
// `mirror` and in their chunk values.
struct Sprite {
  std::string base;  // reference pixels: <base>.ppm
  int mirror;
  int offX, offY, pageW, pageH;  // the file's own oFFs / vpAg values (0 when absent)
};

const std::map<std::string, Sprite> kSprites = {
    {"a.png", {"a", 0, 3, -2, 32, 24}},
    {"a-copy.png", {"a", 0, 7, 1, 40, 30}},
    {"a-flop.png", {"a", kH, -3, -2, 32, 24}},
    {"a-flip.png", {"a", kV, 3, 2, 32, 24}},
    {"a-flipflop.png", {"a", kH | kV, -3, 2, 32, 24}},
    {"b.png", {"b", 0, 0, 0, 16, 8}},
    {"b-flop.png", {"b", kH, 1, 1, 20, 10}},
    {"c.png", {"c", 0, 100, 200, 640, 480}},
    {"d-offs-only.png", {"d", 0, -5, 6, 0, 0}},
};

using Image = RgbPicture;

// Reads a binary PPM with a plain header. Neither the magic nor the maximum value is checked, and
// a header comment would break the number parsing, so fixtures must have neither comments nor
// samples wider than one byte.
Image readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  Image img;
  in >> magic >> img.width >> img.height >> maxValue;
  // Exactly one whitespace byte separates the header from the pixels. Left unread, it would become
  // the first red sample and shift the whole picture by a byte.
  in.get();
  img.rgb.resize(size_t(img.width) * img.height * 3);
  in.read(reinterpret_cast<char*>(img.rgb.data()), std::streamsize(img.rgb.size()));
  return img;
}

// The output BMP; empty when it is not one.
Image readBmp(const std::string& bytes) { return readBmpFile(bytes).value_or(Image{}); }

// Works backwards from each target pixel to its source. With width 12 and `kH`, target x 0 takes
// source x 11 and target x 11 takes source x 0; with both bits set the picture is turned by 180
// degrees.
Image mirrored(const Image& src, int mirror) {
  Image out = src;
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      const int sx = (mirror & kH) ? src.width - 1 - x : x;
      const int sy = (mirror & kV) ? src.height - 1 - y : y;
      std::memcpy(out.rgb.data() + (size_t(y) * src.width + x) * 3, src.at(sx, sy), 3);
    }
  }
  return out;
}

struct MapLine {
  std::string file;
  int x, y, w, h, pageW, pageH, offX, offY;
};

// Splits the text at CR LF. A last line without that ending is reported and dropped, and empty
// text gives no lines without a failure, so callers check the count themselves.
std::vector<MapLine> parseMap(const std::string& text) {
  std::vector<MapLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end - start);
    start = end + 2;
    const size_t bar = line.find('|');
    MapLine m;
    m.file = line.substr(0, bar);
    // The file name was taken out first, so turning bars into spaces can't harm a path that
    // contains spaces. The length stays the same, which keeps `bar` valid for the `substr` below.
    std::replace(line.begin(), line.end(), '|', ' ');
    std::istringstream fields(line.substr(bar + 1));
    fields >> m.x >> m.y >> m.w >> m.h >> m.pageW >> m.pageH >> m.offX >> m.offY;
    // Reading the eighth number up to the end of the text sets eof without fail. A missing or
    // malformed field sets fail, and a ninth field or trailing text leaves eof unset.
    EXPECT_TRUE(fields.eof() && !fields.fail()) << line;
    lines.push_back(m);
  }
  return lines;
}

// One program run in its own folder. Copy the pictures first, then call `run`, and only then
// `map`, which reads the written file anew on each call.
struct SheetRun {
  TempDir dir;
  ProcessResult result;

  // `as` stores the fixture under another name, which makes an identical copy with a chosen place
  // in name order.
  void copy(const std::string& name, const std::string& as = "") {
    std::filesystem::create_directories(dir.file("sprites"));
    std::filesystem::copy_file(kFixtures + name, dir.file("sprites/" + (as.empty() ? name : as)));
  }
  // As the scan names it.
  std::string spritePath(const std::string& name) const {
    return joined(dir.file("sprites"), name);
  }
  void run(std::vector<std::string> args) {
    args.insert(args.end(), {"path=" + dir.file("sprites"), "outfile=" + dir.file("sheet.bmp"),
                             "map=" + dir.file("sheet.map")});
    result = runKolamo(args, dir.path());
  }
  std::vector<MapLine> map() const { return parseMap(dir.read("sheet.map")); }
};

// Every file has exactly one line; the first line of each picture family is the drawn copy,
// whose pixels stand in the sheet; every later member points at it, its sizes negated along the
// axes in which it mirrors the drawn one; each line carries the file's own chunk values.
void expectCompleteIndex(const SheetRun& run, const std::vector<std::string>& files, int sheetW,
                         int sheetH) {
  const std::vector<MapLine> lines = run.map();
  ASSERT_EQ(lines.size(), files.size()) << run.result.out;
  std::set<std::string> seen;
  // The pointers refer to elements of `lines`, which is const and outlives this map, so they stay
  // valid through the loop.
  std::map<std::string, std::pair<const MapLine*, int>> drawn;  // base -> line, its mirror
  const Image sheet = readBmp(run.dir.read("sheet.bmp"));
  // An unreadable sheet comes back as an empty picture and stops here, before any pixel is looked
  // up. ASSERT only leaves this helper; the calling test goes on.
  ASSERT_EQ(sheet.width, sheetW);
  ASSERT_EQ(sheet.height, sheetH);
  for (const MapLine& line : lines) {
    const std::string name = std::filesystem::path(line.file).filename().string();
    EXPECT_EQ(line.file, run.spritePath(name));
    EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
    const Sprite& sprite = kSprites.at(name);
    const Image reference = readPpm(kFixtures + sprite.base + ".ppm");
    EXPECT_EQ(line.pageW, sprite.pageW) << name;
    EXPECT_EQ(line.pageH, sprite.pageH) << name;
    EXPECT_EQ(line.offX, sprite.offX) << name;
    EXPECT_EQ(line.offY, sprite.offY) << name;
    auto it = drawn.find(sprite.base);
    if (it == drawn.end()) {
      EXPECT_EQ(line.w, reference.width) << name;
      EXPECT_EQ(line.h, reference.height) << name;
      drawn[sprite.base] = {&line, sprite.mirror};
      const Image expected = mirrored(reference, sprite.mirror);
      for (int y = 0; y < expected.height; ++y) {
        // Compares one row of raw bytes, which relies on the runs using noscale: the drawn copy
        // must be pixel for pixel the reference, mirrored as its own file is.
        ASSERT_EQ(std::memcmp(sheet.at(line.x, line.y + y), expected.at(0, y),
                              size_t(expected.width) * 3),
                  0)
            << name << " row " << y;
      }
      continue;
    }
    // XOR gives the mirroring between the two files rather than against the reference. If
    // a-flop.png (1) was drawn and a-flipflop.png (3) follows, 3 ^ 1 = 2: only the height is
    // negative.
    const int relative = sprite.mirror ^ it->second.second;
    EXPECT_EQ(line.x, it->second.first->x) << name;
    EXPECT_EQ(line.y, it->second.first->y) << name;
    EXPECT_EQ(line.w, (relative & kH) ? -reference.width : reference.width) << name;
    EXPECT_EQ(line.h, (relative & kV) ? -reference.height : reference.height) << name;
  }
  for (const std::string& f : files) EXPECT_EQ(seen.count(f), 1u) << f;
}

std::vector<std::string> allSprites() {
  std::vector<std::string> names;
  for (const auto& [name, sprite] : kSprites) names.push_back(name);
  return names;
}

TEST(SpriteSheet, InNameOrderEveryFileGetsItsLine) {
  SheetRun run;
  for (const std::string& name : allSprites()) run.copy(name);
  run.run({"outwidth=48", "outheight=40", "noscale", "nodupes", "checkflip", "mosaic", "sequential",
           "firstfile"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  const std::string prefix = run.spritePath("");
  const std::string map = run.dir.read("sheet.map");
  // `rfind` with position 0 can match only at the start, so this is a prefix test. The remaining
  // lines are left to `expectCompleteIndex`.
  EXPECT_EQ(map.rfind(prefix + "a-copy.png|0|0|12|10|40|30|7|1\r\n" + prefix +
                          "a-flip.png|0|0|12|-10|32|24|3|2\r\n" + prefix +
                          "a-flipflop.png|0|0|-12|-10|32|24|-3|2\r\n" + prefix +
                          "a-flop.png|0|0|-12|10|32|24|-3|-2\r\n" + prefix +
                          "a.png|0|0|12|10|32|24|3|-2\r\n",
                      0),
            0u)
      << map;
  expectCompleteIndex(run, allSprites(), 48, 40);
  const std::string& out = run.result.out;
  EXPECT_NE(out.find("Found v-flipped image at 0,0 (12x10), not re-drawing.\n"), std::string::npos);
  EXPECT_NE(out.find("Found h&v-flipped image at 0,0 (12x10), not re-drawing.\n"),
            std::string::npos);
  EXPECT_NE(out.find("Found h-flipped image at 0,0 (12x10), not re-drawing.\n"), std::string::npos);
  EXPECT_NE(out.find("Found duplicate image at 0,0 (12x10), not re-drawing.\n"), std::string::npos);
  // Four pictures are drawn (a-copy, b, c, d-offs-only), a.png is the one dupe, and a-flip,
  // a-flipflop, a-flop and b-flop are the four flipped: 4 + 1 + 4 = 9.
  EXPECT_NE(
      out.find("9 total pictures read, 1 dupes, 0 blank, 4 flipped, 0 files failed/discarded\n"),
      std::string::npos)
      << out;
}

TEST(SpriteSheet, InRandomOrderTheIndexIsStillComplete) {
  // Without sequential and firstfile the drawn member of a family can change from run to run, so
  // several rounds are made and no exact line is expected.
  for (int round = 0; round < 3; ++round) {
    SheetRun run;
    for (const std::string& name : allSprites()) run.copy(name);
    run.run({"outwidth=40", "outheight=48", "noscale", "nodupes", "checkflip", "mosaic"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
    expectCompleteIndex(run, allSprites(), 40, 48);
  }
}

TEST(SpriteSheet, CheckflipWithoutNodupesDrawsIdenticalCopiesAgain) {
  SheetRun run;
  for (const char* name : {"a.png", "a-copy.png", "a-flop.png"}) run.copy(name);
  // With nodupes left out, a.png gets its own place at x 12, right after the 12 pixel wide
  // a-copy.png, while a-flop.png still points at 0,0 with a negative width.
  run.run(
      {"outwidth=40", "outheight=12", "noscale", "checkflip", "mosaic", "sequential", "firstfile"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  const std::string p = run.spritePath("");
  EXPECT_EQ(run.dir.read("sheet.map"), p + "a-copy.png|0|0|12|10|40|30|7|1\r\n" + p +
                                           "a-flop.png|0|0|-12|10|32|24|-3|-2\r\n" + p +
                                           "a.png|12|0|12|10|32|24|3|-2\r\n");
  EXPECT_EQ(run.result.out.find("Found duplicate"), std::string::npos);
}

TEST(SpriteSheet, MandatoryChunksAreReportedAndTheLinesStillWritten) {
  SheetRun run;
  for (const char* name : {"a.png", "a-copy.png", "d-offs-only.png", "photo.jpg"}) run.copy(name);
  run.copy("photo.jpg", "photo-copy.jpg");
  // The JPEGs have no row in `kSprites`, so this test checks its lines directly instead of calling
  // `expectCompleteIndex`.
  run.run({"outwidth=40", "outheight=40", "noscale", "nodupes", "mosaic", "sequential", "firstfile",
           "needoffs", "needvpag"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  const std::string p = run.spritePath("");
  const std::vector<MapLine> lines = run.map();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].file, p + "a-copy.png");
  EXPECT_EQ(lines[1].file, p + "a.png");
  EXPECT_EQ(lines[2].file, p + "d-offs-only.png");
  EXPECT_EQ(lines[3].file, p + "photo-copy.jpg");
  EXPECT_EQ(lines[4].file, p + "photo.jpg");
  // A JPEG after PNG files with chunks carries zeros; its copy points at it.
  for (int i : {3, 4}) {
    EXPECT_EQ(lines[size_t(i)].pageW, 0);
    EXPECT_EQ(lines[size_t(i)].pageH, 0);
    EXPECT_EQ(lines[size_t(i)].offX, 0);
    EXPECT_EQ(lines[size_t(i)].offY, 0);
    EXPECT_EQ(lines[size_t(i)].w, 20);
    EXPECT_EQ(lines[size_t(i)].h, 15);
  }
  EXPECT_EQ(lines[4].x, lines[3].x);
  EXPECT_EQ(lines[4].y, lines[3].y);
  EXPECT_EQ(lines[2].offX, -5);
  EXPECT_EQ(lines[2].pageW, 0);

  const std::string& out = run.result.out;
  const std::string vpag = "Error: Did not get mandatory vpAg chunk\n";
  const std::string offs = "Error: Did not get mandatory oFFs chunk\n";
  // The leading ": " and the newline make the whole path match, so one name can't be found inside
  // another. For the last picture there is no next Chose line and the section runs to the end. A
  // name that was never chosen makes `substr` throw, which fails the test.
  const auto section = [&](const std::string& name) {  // output from its Chose line to the next
    const size_t from = out.find(": " + p + name + "\n");
    const size_t to = out.find("Chose #", from);
    return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
  };
  for (const char* name : {"a-copy.png", "a.png"}) {
    EXPECT_EQ(section(name).find("Error: Did not get"), std::string::npos) << name;
  }
  EXPECT_NE(section("d-offs-only.png").find(vpag), std::string::npos);
  EXPECT_EQ(section("d-offs-only.png").find(offs), std::string::npos);
  // Searching for the joined text also fixes the order: the vpAg message comes directly before the
  // oFFs one.
  EXPECT_NE(section("photo-copy.jpg").find(vpag + offs), std::string::npos);
  EXPECT_NE(section("photo.jpg")
                .find("Found duplicate image at " + std::to_string(lines[3].x) + "," +
                      std::to_string(lines[3].y) + " (20x15), not re-drawing.\n" + vpag + offs),
            std::string::npos)
      << out;
  // The 5 at the end equals the number of messages, not of files: one for d-offs-only.png and two
  // for each JPEG, 1 + 2 + 2. The dupes are a.png and photo.jpg.
  EXPECT_NE(
      out.find("5 total pictures read, 2 dupes, 0 blank, 0 flipped, 5 files failed/discarded\n"),
      std::string::npos)
      << out;
}

// A run that draws nothing writes no sheet (30), so the previous sheet and its map stay as they
// were, together.
TEST(SpriteSheet, EveryPictureRejectedLeavesTheOldSheetAndMap) {
  SheetRun run;
  for (const char* name : {"a.png", "b.png", "photo.jpg"}) run.copy(name);
  // Text that is no real BMP serves as the old sheet, so any rewriting would change the bytes
  // compared below.
  run.dir.write("sheet.bmp", "old sheet");
  run.dir.write("sheet.map", "old|0|0|1|1|0|0|0|0\r\n");
  run.run({"outwidth=40", "outheight=40", "noscale", "nodupes", "mosaic", "minwidth=1000"});
  EXPECT_EQ(run.dir.read("sheet.map"), "old|0|0|1|1|0|0|0|0\r\n");
  EXPECT_EQ(run.dir.read("sheet.bmp"), "old sheet");
  EXPECT_NE(run.result.out.find("Image is only 12 x 10 - skipping.\n"), std::string::npos);
  EXPECT_EQ(run.result.exitCode, 30) << run.result.out;  // nothing drawn, nothing to write
}

}  // namespace
}  // namespace kolamo::testing
