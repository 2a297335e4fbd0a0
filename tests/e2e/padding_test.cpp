// padding= and extrude= through the real binary, on sprites Pillow makes at test time: the frames
// of the map stand apart and away from the sheet's edge, each frame's ring in the sheet repeats
// its edge, copies are found only against drawn pictures, and scaled mosaics keep the padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/sheet_run.h"

namespace kolamo::testing {
namespace {

// Writes sprites/ into the current folder: noisy sprites of many sizes, an identical and a
// mirrored copy of the first, and z-strip.png, two columns that both repeat a.png's left
// column: in the sheet it equals a.png's extruded column with the column beside it, and
// nothing drawn.
const char* const kMakeSprites = R"(
import os, random, sys
from PIL import Image
rng = random.Random(int(sys.argv[1]))
os.makedirs('sprites', exist_ok=True)
def noise(w, h):
    img = Image.new('RGB', (w, h))
    img.putdata([tuple(rng.randrange(256) for _ in range(3)) for _ in range(w * h)])
    return img
a = noise(12, 9)
a.save('sprites/a.png')
a.save('sprites/a-copy.png')
a.transpose(Image.FLIP_LEFT_RIGHT).save('sprites/a-flop.png')
for i in range(int(sys.argv[2])):
    noise(rng.randint(1, 20), rng.randint(1, 20)).save('sprites/s%02d.png' % i)
strip = Image.new('RGB', (2, 9))
for y in range(9):
    strip.putpixel((0, y), a.getpixel((0, y)))
    strip.putpixel((1, y), a.getpixel((0, y)))
strip.save('sprites/z-strip.png')
)";

// Checks a sheet against its map: argv sheet map padding extrude sources(0/1). Prints one line
// per fault, then "N lines, M drawn". Drawn frames are the rectangles of the map that no earlier
// line gave; copies must repeat one.
const char* const kCheckSheet = R"(
import sys
from PIL import Image
sheet = Image.open(sys.argv[1]).convert('RGB')
W, H = sheet.size
pad, ext, sources = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == '1'
lines = [l for l in open(sys.argv[2], 'rb').read().decode('latin-1').split('\r\n') if l]
drawn = []
px = sheet.load()
for line in lines:
    f = line.split('|')
    name, x, y, w, h = f[0], int(f[1]), int(f[2]), int(f[3]), int(f[4])
    rect = (x, y, abs(w), abs(h))
    if w < 0 or h < 0 or rect in drawn:
        if rect not in drawn:
            print('copy at no drawn frame:', line)
    else:
        drawn.append(rect)
    if sources:
        src = Image.open(name).convert('RGB')
        if w < 0: src = src.transpose(Image.FLIP_LEFT_RIGHT)
        if h < 0: src = src.transpose(Image.FLIP_TOP_BOTTOM)
        if list(sheet.crop((x, y, x + abs(w), y + abs(h))).getdata()) != list(src.getdata()):
            print('frame is not its file:', line)
for (x, y, w, h) in drawn:
    if x < pad or y < pad or x + w > W - pad or y + h > H - pad:
        print('closer than %d to the edge: %d,%d %dx%d' % (pad, x, y, w, h))
    for r in range(1, ext + 1):
        for yy in range(y - r, y + h + r):
            for xx in range(x - r, x + w + r):
                if x - r < xx < x + w + r - 1 and y - r < yy < y + h + r - 1:
                    continue
                edge = px[min(max(xx, x), x + w - 1), min(max(yy, y), y + h - 1)]
                if px[xx, yy] != edge:
                    print('ring %d of %d,%d %dx%d differs at %d,%d' % (r, x, y, w, h, xx, yy))
                    break
for i, a in enumerate(drawn):
    for b in drawn[i + 1:]:
        gx = max(b[0] - (a[0] + a[2]), a[0] - (b[0] + b[2]))
        gy = max(b[1] - (a[1] + a[3]), a[1] - (b[1] + b[3]))
        if max(gx, gy) < pad:
            print('frames %s and %s are %d apart' % (a, b, max(gx, gy)))
print('%d lines, %d drawn' % (len(lines), len(drawn)))
)";

struct Made {
  ProcessResult run, check;
  std::string map;
};

Made makeAndCheck(SheetFolder& f, int width, int height, std::vector<std::string> words,
                  int padding, int extrude, bool noscale) {
  Made m;
  std::vector<std::string> args{"path=sprites",
                                "outwidth=" + std::to_string(width),
                                "outheight=" + std::to_string(height),
                                "mosaic",
                                "sequential",
                                "firstfile",
                                "map=sheet.map",
                                "outfile=sheet.png"};
  if (noscale) args.insert(args.end(), {"noscale", "nodupes", "checkflip"});
  args.insert(args.end(), words.begin(), words.end());
  m.run = runKolamo(args, f.dir.path());
  m.map = f.dir.read("sheet.map");
  m.check = f.python(kCheckSheet, {"sheet.png", "sheet.map", std::to_string(padding),
                                   std::to_string(extrude), noscale ? "1" : "0"});
  return m;
}

TEST(Padding, FramesStandApartWithTheirEdgesRepeatedAroundThem) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  ASSERT_EQ(f.python(kMakeSprites, {"7", "40"}).exitCode, 0);
  struct Case {
    std::vector<std::string> words;
    int padding, extrude;
  };
  // padding=1 extrude=1 keeps the pictures 2 apart, so that their extrusions do not meet.
  const std::vector<Case> cases{{{"padding=2", "extrude=1"}, 2, 1},
                                {{"padding=3"}, 3, 0},
                                {{"padding=4", "extrude=2"}, 4, 2},
                                {{"padding=1", "extrude=1"}, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const Made m = makeAndCheck(f, 160, 160, c.words, c.padding, c.extrude, true);
    ASSERT_EQ(m.run.exitCode, 0) << m.run.out;
    EXPECT_EQ(m.check.out, "44 lines, 42 drawn\n") << m.check.out << m.check.err;
    // The genuine copies are found, the strip that only an extruded column shows is drawn.
    EXPECT_NE(m.map.find("sprites/a-copy.png|" + std::to_string(c.padding)), std::string::npos)
        << m.map;
    EXPECT_NE(m.map.find("sprites/a-flop.png|" + std::to_string(c.padding) + "|" +
                         std::to_string(c.padding) + "|-12|9|"),
              std::string::npos)
        << m.map;
    EXPECT_EQ(m.run.out.find("not re-drawing", m.run.out.find("z-strip")), std::string::npos)
        << m.run.out;
  }
}

TEST(Padding, ShrinkKeepsThePaddingBeyondTheLastPictures) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  ASSERT_EQ(f.python(kMakeSprites, {"8", "10"}).exitCode, 0);
  const Made m = makeAndCheck(f, 200, 200, {"padding=2", "extrude=1", "shrink"}, 2, 1, true);
  ASSERT_EQ(m.run.exitCode, 0) << m.run.out;
  EXPECT_EQ(m.check.out, "14 lines, 12 drawn\n") << m.check.out << m.check.err;
  // The sheet ends 2 pixels beyond the rightmost and the lowest frame.
  int right = 0, bottom = 0;
  for (const std::string& line : textLines(m.map)) {
    if (line.empty()) continue;
    std::vector<int> v;
    for (size_t at = line.find('|'); at != std::string::npos; at = line.find('|', at + 1)) {
      v.push_back(std::stoi(line.substr(at + 1)));
    }
    right = std::max(right, v[0] + std::abs(v[2]));
    bottom = std::max(bottom, v[1] + std::abs(v[3]));
  }
  EXPECT_NE(m.run.out.find("Writing the sheet at " + std::to_string(right + 2) + " x " +
                           std::to_string(bottom + 2) + "\n"),
            std::string::npos)
      << m.run.out;
}

// Scaled pictures are fitted into their free space less the padding on every side: a mosaic's
// pictures stand apart and away from the edge, a single picture stands at (N, N) fitted into the
// output less 2N each way.
TEST(Padding, ScaledPicturesAreFittedIntoTheirSpaceLessThePadding) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  ASSERT_EQ(f.python(kMakeSprites, {"9", "30"}).exitCode, 0);
  const Made mosaic = makeAndCheck(
      f, 300, 200, {"minmosaicx=30", "minmosaicy=20", "maxmosaicx=90", "padding=3", "extrude=1"}, 3,
      1, false);
  ASSERT_EQ(mosaic.run.exitCode, 99) << mosaic.run.out;
  EXPECT_EQ(mosaic.check.out.find("closer"), std::string::npos) << mosaic.check.out;
  EXPECT_EQ(mosaic.check.out.find("apart"), std::string::npos) << mosaic.check.out;
  EXPECT_EQ(mosaic.check.out.find("ring"), std::string::npos) << mosaic.check.out;
  EXPECT_NE(mosaic.check.out.find(" drawn\n"), std::string::npos) << mosaic.check.err;

  const ProcessResult single =
      runKolamo({"path=sprites", "firstfile", "outwidth=100", "outheight=100", "padding=5",
                 "map=one.map", "outfile=one.bmp"},
                f.dir.path());
  ASSERT_EQ(single.exitCode, 0) << single.out;
  EXPECT_NE(single.out.find("Output: 90 x 90\n"), std::string::npos) << single.out;
  // a-copy.png, the first by name, 12 x 9, scaled by 90 / 12 to 90 x 68 at (5, 5).
  EXPECT_EQ(f.dir.read("one.map"), "sprites/a-copy.png|5|5|90|68|0|0|0|0\r\n");
}

TEST(Padding, OptionErrors) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::vector<Case> cases{
      {{"padding=2", "extrude=3"},
       "## Error - extrude=3 needs padding= of at least 3 (padding is 2).\n"},
      {{"extrude=1"}, "## Error - extrude=1 needs padding= of at least 1 (padding is 0).\n"},
      {{"padding=-1"},
       "## Error - padding= takes a number of pixels from 0 to 4096, not \"-1\".\n"},
      {{"padding=4097"},
       "## Error - padding= takes a number of pixels from 0 to 4096, not \"4097\".\n"},
      {{"extrude=x", "padding=2"},
       "## Error - extrude= takes a number of pixels from 0 to 4096, not \"x\".\n"},
      {{"padding="}, "## Error - padding= takes a number of pixels from 0 to 4096, not \"\".\n"}};
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args{"outwidth=10", "outheight=10", "outfile=out.bmp"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ProcessResult r = runKolamo(args, dir.path());
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kolamo::testing
