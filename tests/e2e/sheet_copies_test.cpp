// Sheets with copies: every frame the map gives, copies included, shows its own source file in
// the written sheet, read back by Pillow.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/sheet_run.h"

namespace kolamo::testing {
namespace {

const std::string kCopyFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/copies/";

// Prints one line per map line whose rectangle of the sheet is not its source (mirrored back
// where a size is negative), then "N frames checked". Transparent pixels on either side count as
// the key colour, as a pinkalpha sheet keys them.
const char* const kFramesEqualSources = R"(
import sys
from PIL import Image
KEY = (255, 0, 255)
def rgb(px):
    return KEY if px[3] < 128 else px[:3]
sheet = Image.open(sys.argv[1]).convert('RGBA')
lines = open(sys.argv[2], 'rb').read().decode('latin-1').split('\r\n')
count = 0
for line in lines:
    if not line:
        continue
    f = line.split('|')
    name, x, y, w, h = f[0], int(f[1]), int(f[2]), int(f[3]), int(f[4])
    src = Image.open(name).convert('RGBA')
    if w < 0: src = src.transpose(Image.FLIP_LEFT_RIGHT)
    if h < 0: src = src.transpose(Image.FLIP_TOP_BOTTOM)
    frame = sheet.crop((x, y, x + abs(w), y + abs(h)))
    if frame.size != src.size or [rgb(p) for p in frame.getdata()] != [rgb(p) for p in src.getdata()]:
        print('differs:', line)
    count += 1
print(count, 'frames checked')
)";

struct CopyCase {
  const char* label;
  std::vector<std::string> sprites;
  std::vector<std::string> extra;  // options after the README's sheet command
  std::string found = "";          // the copy line expected, if any
  std::string outfile = "sheet.png";
};

// A blank sprite and the same art with more transparent padding match, pixel for pixel, where
// their rectangle reaches past the first sprite into space that later sprites are drawn into;
// so does the padded art turned around under checkflip. Each frame must still show its source.
TEST(SheetCopies, EveryFrameShowsItsSource) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  const std::vector<CopyCase> cases = {
      {"blank and padded, png",
       {"art.png", "blank.png", "padded.png", "z1.png", "z2.png", "z3.png"},
       {"pinkalpha"}},
      {"blank and padded, bmp",
       {"art.png", "blank.png", "padded.png", "z1.png", "z2.png", "z3.png"},
       {"pinkalpha"},
       "",
       "sheet.bmp"},
      {"padded and turned",
       {"art.png", "padded-hv.png", "z1.png", "z2.png", "z3.png"},
       {"pinkalpha"}},
      {"a turned copy inside a drawn sprite stays a copy",
       {"padded-hv.png", "padded.png", "z1.png"},
       {"pinkalpha"},
       "Found h&v-flipped image at 0,0 (16x12), not re-drawing.\n"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.label);
    SheetFolder f;
    std::filesystem::create_directories(f.dir.file("sprites"));
    for (const std::string& s : c.sprites) {
      std::filesystem::copy_file(kCopyFixtures + s, f.dir.file("sprites/" + s));
    }
    std::vector<std::string> options = c.extra;
    options.push_back("map=sheet.map");
    const ProcessResult made = f.sheet(c.outfile, 40, 40, options);
    ASSERT_EQ(made.exitCode, 0) << made.out;
    ASSERT_EQ(textLines(f.dir.read("sheet.map")).size(), c.sprites.size()) << made.out;
    if (!c.found.empty()) {
      EXPECT_NE(made.out.find(c.found), std::string::npos) << made.out;
    }
    const ProcessResult checked = f.python(kFramesEqualSources, {c.outfile, "sheet.map"});
    EXPECT_EQ(checked.out, std::to_string(c.sprites.size()) + " frames checked\n")
        << checked.err << f.dir.read("sheet.map");
  }
}

}  // namespace
}  // namespace kolamo::testing
