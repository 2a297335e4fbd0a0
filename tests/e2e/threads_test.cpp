// One thread and many give the same run: the printed lines, the output picture, the map file
// and the fill buffer, byte for byte, on wallpapers, mosaics, sheets with copies and mirror
// images, quadrants and GIF files whose colour tables carry over from one to the next.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/output_checks.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;
const std::string kFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/";

using Colour = std::array<uint8_t, 3>;

// A GIF with a global colour table of `table` (2 to 256 entries, a power of two) and the
// colour indices `indices`, row by row. The codes stay 9 bits wide: a clear code comes before
// the table would grow. Indices beyond the table take what an earlier GIF left there.
std::string gif(int w, int h, const std::vector<Colour>& table,
                const std::vector<uint8_t>& indices) {
  std::string out = "GIF89a";
  auto word = [&](int v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
  };
  int bits = 0;
  while ((2 << bits) < int(table.size())) ++bits;
  word(w);
  word(h);
  out += char(0xF0 | bits);
  out += '\0';
  out += '\0';
  for (const Colour& c : table) out.append(reinterpret_cast<const char*>(c.data()), 3);
  out += ',';
  word(0);
  word(0);
  word(w);
  word(h);
  out += '\0';
  out += char(8);  // minimum code size
  std::string data;
  uint32_t acc = 0;
  int used = 0;
  auto code = [&](uint32_t c) {
    acc |= c << used;
    used += 9;
    while (used >= 8) {
      data += char(acc & 0xFF);
      acc >>= 8;
      used -= 8;
    }
  };
  code(256);
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i > 0 && i % 200 == 0) code(256);
    code(indices[i]);
  }
  code(257);
  if (used > 0) data += char(acc & 0xFF);
  for (size_t i = 0; i < data.size(); i += 255) {
    const std::string block = data.substr(i, 255);
    out += char(block.size());
    out += block;
  }
  out += '\0';
  out += ';';
  return out;
}

// GIF files read one after another: the second and fourth define two colours and use eight,
// the other six from the GIF before them; JPEG and PNG files between them are decoded ahead.
void writeCarryOverGifs(const TempDir& dir) {
  std::vector<Colour> rainbow, grey;
  for (int i = 0; i < 256; ++i) {
    rainbow.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    grey.push_back({uint8_t(i / 2), uint8_t(i / 2), uint8_t(200)});
  }
  std::vector<uint8_t> ramp, low;
  for (int i = 0; i < 40 * 30; ++i) {
    ramp.push_back(uint8_t(i % 256));
    low.push_back(uint8_t(i / 40 % 8));
  }
  const std::vector<Colour> two{{255, 0, 0}, {0, 0, 255}};
  dir.write("pics/a1.gif", gif(40, 30, rainbow, ramp));
  dir.write("pics/a2.gif", gif(40, 30, two, low));
  fs::copy(kFixtures + "sprites/photo.jpg", dir.file("pics/a3.jpg"));
  fs::copy(kFixtures + "sprites/b.png", dir.file("pics/a4.png"));
  dir.write("pics/a5.gif", gif(40, 30, grey, ramp));
  dir.write("pics/a6.gif", gif(40, 30, two, low));
  fs::copy(kFixtures + "golden/pics/c.jpg", dir.file("pics/a7.jpg"));
  dir.write("pics/a8.gif", gif(40, 30, two, low));
}

void copyFolder(const std::string& from, const TempDir& dir) {
  fs::create_directories(dir.file("pics"));
  for (const auto& e : fs::directory_iterator(from)) {
    if (e.is_regular_file()) fs::copy(e.path(), dir.file("pics/" + e.path().filename().string()));
  }
}

struct RunFiles {
  ProcessResult result;
  std::string bmp, map, fill;
};

RunFiles runWith(const TempDir& dir, const std::string& threads, std::vector<std::string> args) {
  const std::string tag = "t" + threads;
  args.insert(args.begin(), {KOLAMO_BINARY, "path=pics"});
  args.push_back("outfile=" + tag + ".bmp");
  args.push_back("map=" + tag + ".map");
  args.push_back("fillbuf=" + tag + "-fill.bmp");
  RunFiles r;
  r.result = runProcess(args, dir.path(), 120, {"KOLAMO_THREADS=" + threads});
  r.bmp = dir.read(tag + ".bmp");
  r.map = dir.read(tag + ".map");
  r.fill = dir.read(tag + "-fill.bmp");
  return r;
}

struct Case {
  const char* name;
  void (*prepare)(const TempDir&);
  std::vector<std::string> args;
};

void goldenPictures(const TempDir& d) { copyFolder(kFixtures + "golden/pics", d); }
void sprites(const TempDir& d) { copyFolder(kFixtures + "sprites", d); }
void everything(const TempDir& d) {
  copyFolder(kFixtures + "golden/pics", d);
  copyFolder(kFixtures + "sprites", d);
  writeCarryOverGifs(d);
}

TEST(Threads, OneThreadAndManyGiveTheSameBytes) {
  const std::vector<Case> cases = {
      {"wallpaper", sprites, {"firstfile", "outwidth=1920", "outheight=1080"}},
      {"mosaic",
       everything,
       {"mosaic", "sequential", "firstfile", "outwidth=700", "outheight=500", "minmosaicx=40",
        "minmosaicy=30", "maxmosaicx=150", "maxmosaicy=120"}},
      {"sheet",
       everything,
       {"mosaic", "noscale", "nodupes", "checkflip", "sequential", "firstfile", "outwidth=300",
        "outheight=300"}},
      {"quadrants",
       goldenPictures,
       {"mosaic", "sequential", "firstfile", "hquadrants=2[12]1", "outwidth=900", "outheight=600",
        "minmosaicx=40", "minmosaicy=30"}},
      {"gif colour tables",
       writeCarryOverGifs,
       {"mosaic", "noscale", "sequential", "firstfile", "outwidth=200", "outheight=200"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.prepare(dir);
    const RunFiles one = runWith(dir, "1", c.args);
    const RunFiles many = runWith(dir, "6", c.args);
    ASSERT_FALSE(one.result.timedOut) << c.name;
    EXPECT_NE(one.result.out.find("total pictures read"), std::string::npos) << c.name;
    EXPECT_FALSE(one.bmp.empty()) << c.name;
    EXPECT_EQ(many.result.exitCode, one.result.exitCode) << c.name;
    EXPECT_EQ(many.result.out, one.result.out) << c.name;
    EXPECT_TRUE(many.bmp == one.bmp) << c.name << ": the output pictures differ";
    EXPECT_EQ(many.map, one.map) << c.name;
    EXPECT_TRUE(many.fill == one.fill) << c.name << ": the fill buffers differ";
  }
}

// A GIF that defines two colours shows, in its third row, colour 2 of the last GIF with a full
// table read before it (black before any), in the order the run read them: the map's order.
TEST(Threads, AGifTakesTheColoursTheGifBeforeItLeft) {
  TempDir dir;
  writeCarryOverGifs(dir);
  const RunFiles many = runWith(
      dir, "6", {"mosaic", "noscale", "sequential", "firstfile", "outwidth=200", "outheight=200"});
  const auto bmp = readBmpPicture(many.bmp);
  ASSERT_TRUE(bmp.has_value());
  Rgb carried = kBlack;
  int twoColourGifs = 0;
  for (size_t at = 0; at < many.map.size();) {
    const size_t end = many.map.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = many.map.substr(at, end - at);
    at = end + 2;
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find('|') + 1, "%d|%d", &x, &y), 2) << line;
    const std::string name = line.substr(line.find('|') - 6, 6);
    if (name == "a1.gif") carried = Rgb{2, 253, 14};
    if (name == "a5.gif") carried = Rgb{1, 1, 200};
    if (name == "a2.gif" || name == "a6.gif" || name == "a8.gif") {
      ++twoColourGifs;
      EXPECT_EQ(bmp->at(x, y), kRed) << name;  // row 0: index 0 of its own table
      EXPECT_EQ(bmp->at(x, y + 2), carried) << name;
    }
  }
  EXPECT_EQ(twoColourGifs, 3);
}

}  // namespace
}  // namespace kolamo::testing
