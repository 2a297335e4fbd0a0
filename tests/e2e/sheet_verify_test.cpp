// kolamo-sheet verify on sheets that kolamo made from the fixture sprites.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "e2e/sheet_run.h"
#include "support/native_path.h"

namespace kolamo::testing {
namespace {

const std::vector<std::string> kSheetSprites = {"a.png", "a-flop.png", "a-flip.png", "a-copy.png",
                                                "b.png", "c.png",      "e.bmp",      "photo.jpg"};

std::string sprite(const std::string& name) {
  return "sprites" + std::string(1, kSeparator) + name;
}

std::string summary(int lines, int match, int failed) {
  return std::to_string(lines) + " lines: " + std::to_string(match) + " match, " +
         std::to_string(failed) + " do not match\n";
}

// The map line of `name`: its number (from 1) and its fields.
struct Located {
  int number = 0;
  int x = 0, y = 0;
};
Located locate(const SheetFolder& f, const std::string& name) {
  const std::vector<std::string> lines = textLines(f.dir.read("sheet.map"));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(sprite(name) + "|", 0) != 0) continue;
    Located l{int(i) + 1};
    std::sscanf(lines[i].c_str() + sprite(name).size(), "|%d|%d", &l.x, &l.y);
    return l;
  }
  ADD_FAILURE() << name << " has no line";
  return {};
}

struct PassCase {
  const char* label;
  std::string outfile;
  std::vector<std::string> options;
  std::vector<std::string> verifyOptions;
};

// Sheets as BMP and as PNG, with and without the key colour, pass: every line compared.
TEST(SheetVerify, SheetsOfTheFixtureSpritesPass) {
  const std::vector<PassCase> cases = {
      {"bmp", "sheet.bmp", {}, {}},
      {"png", "sheet.png", {}, {}},
      {"png with pinkalpha", "sheet.png", {"pinkalpha"}, {"pinkalpha"}},
      {"bmp with pinkalpha", "sheet.bmp", {"pinkalpha"}, {"pinkalpha"}},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.label);
    SheetFolder f;
    for (const std::string& s : kSheetSprites) f.add(s);
    f.add("keyed.png");
    std::vector<std::string> options = c.options;
    options.push_back("map=sheet.map");
    const ProcessResult made = f.sheet(c.outfile, 48, 40, options);
    ASSERT_EQ(made.exitCode, 0) << made.out;
    std::vector<std::string> args{"verify", c.outfile, "sheet.map"};
    args.insert(args.end(), c.verifyOptions.begin(), c.verifyOptions.end());
    const ProcessResult r = f.verify(args);
    EXPECT_EQ(r.out, summary(9, 9, 0));
    EXPECT_EQ(r.exitCode, 0);
  }
}

struct FailCase {
  const char* label;
  std::string culprit;  // the sprite whose line is to fail
  // Changes the folder after the sheet was made; gets the culprit's line.
  std::function<void(SheetFolder&, const Located&)> change;
  std::string expected;  // the mismatch line after "line N: <path>: "
  bool pinkAlphaSheet = false;
};

std::string bmpWithPixelChanged(std::string bmp, int x, int y) {
  const size_t width = littleEndian(bmp, 18, 4), height = littleEndian(bmp, 22, 4);
  const size_t stride = (width * 3 + 3) / 4 * 4;
  bmp[littleEndian(bmp, 10, 4) + (height - 1 - size_t(y)) * stride + size_t(x) * 3] ^= 1;
  return bmp;
}

void replaceInMap(SheetFolder& f, const std::string& from, const std::string& to) {
  std::string map = f.dir.read("sheet.map");
  const size_t at = map.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  map.replace(at, from.size(), to);
  f.dir.write("sheet.map", map);
}

std::string at(const Located& l) { return std::to_string(l.x) + "|" + std::to_string(l.y); }

// Each change makes exactly the culprit's line fail, naming what differs.
TEST(SheetVerify, AChangeFailsTheRightLine) {
  const std::vector<FailCase> cases = {
      {"one byte of the sheet", "c.png",
       [](SheetFolder& f, const Located& l) {
         f.dir.write("sheet.bmp", bmpWithPixelChanged(f.dir.read("sheet.bmp"), l.x + 2, l.y + 3));
       },
       "pixel differs at {x+2},{y+3} of the sheet (2,3 of the picture)"},
      {"a map line moved right by a pixel", "e.bmp",
       [](SheetFolder& f, const Located& l) {
         replaceInMap(f, sprite("e.bmp") + "|" + at(l),
                      sprite("e.bmp") + "|" + std::to_string(l.x + 1) + "|" + std::to_string(l.y));
       },
       "pixel differs at {x+1},{y} of the sheet (0,0 of the picture)"},
      {"a map line moved down by a pixel", "e.bmp",
       [](SheetFolder& f, const Located& l) {
         replaceInMap(f, sprite("e.bmp") + "|" + at(l),
                      sprite("e.bmp") + "|" + std::to_string(l.x) + "|" + std::to_string(l.y + 1));
       },
       "pixel differs at {x},{y+1} of the sheet (0,0 of the picture)"},
      {"a source changed after the sheet was made", "e.bmp",
       [](SheetFolder& f, const Located&) {
         f.dir.write("sprites/e.bmp", bmpWithPixelChanged(f.dir.read("sprites/e.bmp"), 3, 2));
       },
       "pixel differs at {x+3},{y+2} of the sheet (3,2 of the picture)"},
      {"a mirrored line without its sign", "a-flop.png",
       [](SheetFolder& f, const Located& l) {
         replaceInMap(f, sprite("a-flop.png") + "|" + at(l) + "|-12|",
                      sprite("a-flop.png") + "|" + at(l) + "|12|");
       },
       "pixel differs at {x},{y} of the sheet (0,0 of the picture)"},
      {"a source removed", "photo.jpg",
       [](SheetFolder& f, const Located&) {
         std::filesystem::remove(f.dir.file("sprites/photo.jpg"));
       },
       "the picture file cannot be opened"},
      {"a source that is no picture", "b.png",
       [](SheetFolder& f, const Located&) { f.dir.write("sprites/b.png", "text"); },
       "the picture file is not a picture kolamo reads"},
      {"a line outside the sheet", "c.png",
       [](SheetFolder& f, const Located& l) {
         replaceInMap(f, sprite("c.png") + "|" + at(l),
                      sprite("c.png") + "|40|" + std::to_string(l.y));
       },
       "rectangle 40,{y} 9 x 14 lies outside the 48 x 40 sheet"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.label);
    SheetFolder f;
    for (const std::string& s : kSheetSprites) f.add(s);
    const ProcessResult made = f.sheet("sheet.bmp", 48, 40, {"map=sheet.map"});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    ASSERT_EQ(f.verify({"verify", "sheet.bmp", "sheet.map"}).exitCode, 0);
    const Located l = locate(f, c.culprit);
    c.change(f, l);
    std::string expected = c.expected;
    for (const auto& [token, value] : std::vector<std::pair<std::string, int>>{{"{x+1}", l.x + 1},
                                                                               {"{x+2}", l.x + 2},
                                                                               {"{x+3}", l.x + 3},
                                                                               {"{y+1}", l.y + 1},
                                                                               {"{y+2}", l.y + 2},
                                                                               {"{y+3}", l.y + 3},
                                                                               {"{x}", l.x},
                                                                               {"{y}", l.y}}) {
      for (size_t p; (p = expected.find(token)) != std::string::npos;) {
        expected.replace(p, token.size(), std::to_string(value));
      }
    }
    const ProcessResult r = f.verify({"verify", "sheet.bmp", "sheet.map"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string head =
        "line " + std::to_string(l.number) + ": " + sprite(c.culprit) + ": " + expected;
    EXPECT_EQ(r.out.compare(0, head.size(), head), 0) << r.out << "expected: " << head;
    EXPECT_EQ(linesStartingWith(r.out, "line ").size(), 1u) << r.out;
    EXPECT_NE(r.out.find(summary(8, 7, 1)), std::string::npos) << r.out;
  }
}

// The transparency treatment counts: a pinkalpha sheet checked without it fails on the picture
// whose transparency was keyed, and only there.
TEST(SheetVerify, TheKeyColourTreatmentMustMatch) {
  SheetFolder f;
  for (const char* s : {"keyed.png", "e.bmp"}) f.add(s);
  ASSERT_EQ(f.sheet("sheet.png", 20, 10, {"pinkalpha", "map=sheet.map"}).exitCode, 0);
  EXPECT_EQ(f.verify({"verify", "sheet.png", "sheet.map", "pinkalpha"}).out, summary(2, 2, 0));
  const ProcessResult r = f.verify({"verify", "sheet.png", "sheet.map"});
  EXPECT_EQ(r.exitCode, 1);
  const Located keyed = locate(f, "keyed.png");
  EXPECT_EQ(r.out.rfind("line " + std::to_string(keyed.number) + ": " + sprite("keyed.png") +
                            ": pixel differs at " + std::to_string(keyed.x) + "," +
                            std::to_string(keyed.y) + " of the sheet (0,0 of the picture): " +
                            "sheet 255,0,255, picture 0,0,0\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find(summary(2, 1, 1)), std::string::npos) << r.out;
}

// A scaled picture's line is compared with the picture scaled as kolamo scales it; a line that
// is no map line fails.
TEST(SheetVerify, ScaledLinesAreComparedAndBrokenLinesFail) {
  SheetFolder f;
  f.add("e.bmp");
  const ProcessResult made = runKolamo(
      {"path=sprites", "outwidth=21", "outheight=15", "outfile=wall.bmp", "map=sheet.map"},
      f.dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.out;
  ASSERT_EQ(textLines(f.dir.read("sheet.map")).size(), 1u);
  EXPECT_EQ(f.verify({"verify", "wall.bmp", "sheet.map"}).out, summary(1, 1, 0));
  f.dir.write("sheet.map", f.dir.read("sheet.map") + "sprites/e.bmp|1|2|x|4|0|0|0|0\r\n");
  const ProcessResult r = f.verify({"verify", "wall.bmp", "sheet.map"});
  EXPECT_EQ(r.out, "line 2: not a map line\n" + summary(2, 1, 1));
  EXPECT_EQ(r.exitCode, 1);
}

struct CommandCase {
  std::vector<std::string> args;
  int exitCode;
  std::string out;  // the whole output, or its beginning when it ends in "..."
};

TEST(SheetVerify, UsageAndUnreadableFiles) {
  const std::string tryHelp = "Try 'kolamo-sheet --help'.\n";
  const std::vector<CommandCase> cases = {
      {{}, 2, "kolamo-sheet: missing command\n" + tryHelp},
      {{"check"}, 2, "kolamo-sheet: unknown command\n" + tryHelp},
      {{"verify", "sheet.bmp"}, 2, "kolamo-sheet: verify needs a sheet and a map file\n" + tryHelp},
      {{"verify", "sheet.bmp", "sheet.map", "pink"},
       2,
       "kolamo-sheet: unexpected argument\n" + tryHelp},
      {{"verify", "sheet.bmp", "sheet.map", "pinkalpha", "x"},
       2,
       "kolamo-sheet: unexpected argument\n" + tryHelp},
      {{"--version"}, 0, std::string("kolamo-sheet ") + KOLAMO_VERSION + "\n"},
      {{"--help"}, 0, "Usage: kolamo-sheet verify SHEET MAP [pinkalpha] [--atlas FILE]\n..."},
      {{"verify", "none.bmp", "sheet.map"},
       3,
       "kolamo-sheet: the sheet none.bmp cannot be opened\n"},
      {{"verify", "sheet.map", "sheet.map"},
       3,
       "kolamo-sheet: the sheet sheet.map is not a picture kolamo reads\n"},
      {{"verify", "sheet.bmp", "none.map"}, 3, "kolamo-sheet: the map none.map cannot be read\n"},
  };
  SheetFolder f;
  f.add("e.bmp");
  ASSERT_EQ(f.sheet("sheet.bmp", 7, 5, {"map=sheet.map"}).exitCode, 0);
  for (const CommandCase& c : cases) {
    const ProcessResult r = f.verify(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    if (c.out.size() > 3 && c.out.compare(c.out.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(r.out.rfind(c.out.substr(0, c.out.size() - 3), 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

}  // namespace
}  // namespace kolamo::testing
