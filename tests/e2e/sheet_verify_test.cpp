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

// Each test makes a sheet with the real kolamo in a folder of its own, runs kolamo-sheet verify
// there, and compares exit code and printed text with what is written in a table. Passing sheets
// are tried first. After that, one thing is changed (sheet, map, source picture or atlas) and the
// report must name the line or frame concerned. kolamo chooses where pictures go, so locate()
// reads positions from the map before a change, and placeholders such as {x+1} in expected texts
// are filled in afterwards. Counts in the summaries follow from the number of sprites added.
const std::vector<std::string> kSheetSprites = {"a.png", "a-flop.png", "a-flip.png", "a-copy.png",
                                                "b.png", "c.png",      "e.bmp",      "photo.jpg"};

// The map writes paths with the platform's separator, so expected texts built from this match on
// Windows as well. Atlas keys are written with a forward slash instead and must not be built with
// it.
std::string sprite(const std::string& name) {
  return "sprites" + std::string(1, kSeparator) + name;
}

// The closing line of a verify run, letter for letter. It has no singular form: one map line gives
// "1 lines: 1 match, 0 do not match".
std::string summary(int lines, int match, int failed) {
  return std::to_string(lines) + " lines: " + std::to_string(match) + " match, " +
         std::to_string(failed) + " do not match\n";
}

// The map line of `name`: its number (from 1) and its fields.
struct Located {
  // Stays 0 when the name was not found, which no real line number can be, as lines count from 1.
  int number = 0;
  int x = 0, y = 0;
};
// Finds the line by its beginning, path and "|" together, so that a longer file name starting the
// same way is not taken for it. Call it while the map is still as kolamo wrote it: after a change
// the position read here would be the changed one.
Located locate(const SheetFolder& f, const std::string& name) {
  const std::vector<std::string> lines = textLines(f.dir.read("sheet.map"));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(sprite(name) + "|", 0) != 0) continue;
    Located l{int(i) + 1};
    // Parsing starts at the "|" behind the path, so digits or "|" in the path cannot disturb it.
    // "sprites/c.png|12|5|9|14|..." gives x 12 and y 5, and the rest is left unread.
    std::sscanf(lines[i].c_str() + sprite(name).size(), "|%d|%d", &l.x, &l.y);
    return l;
  }
  // ADD_FAILURE marks the test as failed but lets it run on, since ASSERT macros cannot be used in
  // a function that returns a value. The caller then works with number 0 at 0,0.
  ADD_FAILURE() << name << " has no line";
  return {};
}

// The options for kolamo and for verify are kept apart because each program gets its own command
// line. In the table both name pinkalpha or neither does, as the check must treat transparency the
// way the sheet was drawn.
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
  // The folder is made anew in each round, so no sheet or map of an earlier case can be read by
  // mistake.
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.label);
    SheetFolder f;
    for (const std::string& s : kSheetSprites) f.add(s);
    // keyed.png makes nine pictures of the eight in the list, hence nine lines in the summary. It
    // brings transparency into the runs with pinkalpha and into those without.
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
  // Where sheet pixels are changed, the culprit must be a picture that shares its rectangle with
  // no copy, or several lines would fail. Changes to a map line or a source file touch one line
  // even if the rectangle is shared.
  std::string culprit;  // the sprite whose line is to fail
  // Changes the folder after the sheet was made; gets the culprit's line.
  std::function<void(SheetFolder&, const Located&)> change;
  // May hold {x}, {y} and the same with +1 to +3, which stand for the culprit's place in the
  // sheet. Only the beginning of the mismatch line has to be given, as the colours behind it
  // depend on the pictures.
  std::string expected;  // the mismatch line after "line N: <path>: "
  bool pinkAlphaSheet = false;
};

// Flips the lowest bit of one pixel's first byte, the smallest change a comparison can miss. It
// expects an uncompressed 24-bit BMP stored bottom row first, with x and y inside the picture,
// counted from the top left. The string is taken by value, so the caller's bytes stay as they
// were.
std::string bmpWithPixelChanged(std::string bmp, int x, int y) {
  const size_t width = littleEndian(bmp, 18, 4), height = littleEndian(bmp, 22, 4);
  // BMP rows are filled up to a multiple of four bytes. A width of 7 needs 21 bytes and takes 24;
  // a width of 48 needs 144 and takes just that.
  const size_t stride = (width * 3 + 3) / 4 * 4;
  // The header holds the start of the pixel data at byte 10. Rows are stored from the bottom up,
  // so in a sheet 40 high, y = 3 is stored row 36.
  bmp[littleEndian(bmp, 10, 4) + (height - 1 - size_t(y)) * stride + size_t(x) * 3] ^= 1;
  return bmp;
}

// Replaces the first place where the text is found, so `from` should begin with the sprite's path
// to hit the right line. The ASSERT leaves only this function: with the text absent the map is not
// written, and the calling test goes on with a failure recorded.
void replaceInMap(SheetFolder& f, const std::string& from, const std::string& to) {
  std::string map = f.dir.read("sheet.map");
  const size_t at = map.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  map.replace(at, from.size(), to);
  f.dir.write("sheet.map", map);
}

// The position as two neighbouring map fields, for putting together the text to look for or to
// write.
std::string at(const Located& l) { return std::to_string(l.x) + "|" + std::to_string(l.y); }

// Each change makes exactly the culprit's line fail, naming what differs.
TEST(SheetVerify, AChangeFailsTheRightLine) {
  // A moved map line makes verify read the sheet at the wrong place while the picture still starts
  // at its own 0,0, so the sheet position shifts in the message and the picture position does not.
  // Changed pixels inside a picture shift both: 3,2 of e.bmp is x+3,y+2 of the sheet. The last
  // case puts a picture 9 wide at x = 40, which ends at 49 in a sheet of 48.
  const std::vector<FailCase> cases = {
      {"one byte of the sheet", "c.png",
       [](SheetFolder& f, const Located& l) {
         f.dir.write("sheet.bmp", bmpWithPixelChanged(f.dir.read("sheet.bmp"), l.x + 2, l.y + 3));
       },
       "pixel differs at {x+2},{y+3} of the sheet (2,3 of the picture)"},
      {"a map line moved right by a pixel", "e.bmp",
       [](SheetFolder& f, const Located& l) {
         // The path is part of the searched text, since the position alone could also turn up in
         // another line.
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
         // Dropping the minus claims that the picture was drawn unmirrored. Position and size
         // remain right, so only the pixels can give the fault away.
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
    // Shows that the sheet passes before the change, so the failure afterwards comes from the
    // change alone.
    ASSERT_EQ(f.verify({"verify", "sheet.bmp", "sheet.map"}).exitCode, 0);
    const Located l = locate(f, c.culprit);
    c.change(f, l);
    std::string expected = c.expected;
    // The order of the tokens does not matter, since "{x}" with its closing brace is not part of
    // "{x+1}". The inner loop ends because the numbers put in hold no braces.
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
    // One mismatch line in the whole output: the seven other pictures must be unaffected by the
    // change.
    EXPECT_EQ(linesStartingWith(r.out, "line ").size(), 1u) << r.out;
    EXPECT_NE(r.out.find(summary(8, 7, 1)), std::string::npos) << r.out;
  }
}

// The transparency treatment counts: a pinkalpha sheet checked without it fails on the picture
// whose transparency was keyed, and only there.
TEST(SheetVerify, TheKeyColourTreatmentMustMatch) {
  // e.bmp is the control: it passes with and without the keyword, which shows that the failure
  // comes from keyed.png's transparency and not from the sheet as a whole.
  SheetFolder f;
  for (const char* s : {"keyed.png", "e.bmp"}) f.add(s);
  ASSERT_EQ(f.sheet("sheet.png", 20, 10, {"pinkalpha", "map=sheet.map"}).exitCode, 0);
  EXPECT_EQ(f.verify({"verify", "sheet.png", "sheet.map", "pinkalpha"}).out, summary(2, 2, 0));
  const ProcessResult r = f.verify({"verify", "sheet.png", "sheet.map"});
  EXPECT_EQ(r.exitCode, 1);
  const Located keyed = locate(f, "keyed.png");
  // Without the keyword the transparent corner of the picture counts as black, 0,0,0, while the
  // sheet holds the key colour 255,0,255 there. Up to its line end the message is compared in
  // full, colours included.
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
  // kolamo is run directly because SheetFolder::sheet passes noscale, and this test needs a
  // picture that is scaled to the sheet.
  const ProcessResult made = runKolamo(
      {"path=sprites", "outwidth=21", "outheight=15", "outfile=wall.bmp", "map=sheet.map"},
      f.dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.out;
  ASSERT_EQ(textLines(f.dir.read("sheet.map")).size(), 1u);
  EXPECT_EQ(f.verify({"verify", "wall.bmp", "sheet.map"}).out, summary(1, 1, 0));
  // The width field is "x", not a number, so the line cannot be parsed and is reported by its
  // number without a path. It still counts: two lines, one match, one failure.
  f.dir.write("sheet.map", f.dir.read("sheet.map") + "sprites/e.bmp|1|2|x|4|0|0|0|0\r\n");
  const ProcessResult r = f.verify({"verify", "wall.bmp", "sheet.map"});
  EXPECT_EQ(r.out, "line 2: not a map line\n" + summary(2, 1, 1));
  EXPECT_EQ(r.exitCode, 1);
}

// The new line is built from the position kolamo chose, so it is wrong only in the fields the case
// is about. An empty result stands for a map with nothing in it.
struct BadLineCase {
  const char* label;
  std::function<std::string(const Located&)> line;  // the culprit's new line; "" removes all
  std::string expected;                             // the output's beginning
};

// A line whose size is no size the picture is drawn at, that holds no pixel or lies outside the
// sheet, and a map with no line at all are mismatches, never passes.
TEST(SheetVerify, LinesThatProveNothingFail) {
  const std::string c = sprite("c.png");
  const auto pos = [](const Located& l) { return at(l); };
  // c.png is 9 x 14. The size 36 x 56 is four times that and higher than the 40 rows of the sheet,
  // so it reaches outside wherever it starts. An unmirrored 10 x 14 is taken as a scaled picture
  // and fails on its pixels, while a mirrored line of another size is refused for the size itself,
  // given without signs.
  const std::vector<BadLineCase> cases = {
      {"no width", [&](const Located& l) { return c + "|" + pos(l) + "|0|14|0|0|0|0"; },
       "line 2: " + c + ": the line's size 0 x 14 holds no pixel\n"},
      {"no height, mirrored", [&](const Located& l) { return c + "|" + pos(l) + "|-9|0|0|0|0|0"; },
       "line 2: " + c + ": the line's size -9 x 0 holds no pixel\n"},
      {"a scaled size reaching out of the sheet",
       [&](const Located& l) { return c + "|" + pos(l) + "|36|56|0|0|0|0"; },
       "line 2: " + c + ": rectangle {x},{y} 36 x 56 lies outside the 48 x 40 sheet\n"},
      {"a size the picture is not drawn at",
       [&](const Located& l) { return c + "|" + pos(l) + "|10|14|0|0|0|0"; },
       "line 2: " + c + ": pixel differs at "},
      {"a mirrored line of another size",
       [&](const Located& l) { return c + "|" + pos(l) + "|-9|-13|0|0|0|0"; },
       "line 2: " + c + ": size differs: the line has 9 x 13, the picture is 9 x 14\n"},
      {"no line at all", [](const Located&) { return std::string(); },
       "the map sheet.map has no line\n0 lines: 0 match, 0 do not match\n"},
  };
  for (const BadLineCase& bad : cases) {
    SCOPED_TRACE(bad.label);
    SheetFolder f;
    for (const char* name : {"e.bmp", "c.png"}) f.add(name);
    ASSERT_EQ(f.sheet("sheet.bmp", 48, 40, {"map=sheet.map"}).exitCode, 0);
    const Located l = locate(f, "c.png");
    // With two pictures in the map, the other line is the second if c.png's is the first, and the
    // first otherwise.
    const std::string other = textLines(f.dir.read("sheet.map"))[l.number == 1 ? 1 : 0];
    const std::string changed = bad.line(l);
    f.dir.write("sheet.map", changed.empty() ? "" : other + "\r\n" + changed + "\r\n");
    std::string expected = bad.expected;
    for (const auto& [token, value] : {std::pair<std::string, int>{"{x}", l.x}, {"{y}", l.y}}) {
      for (size_t p; (p = expected.find(token)) != std::string::npos;) {
        expected.replace(p, token.size(), std::to_string(value));
      }
    }
    const ProcessResult r = f.verify({"verify", "sheet.bmp", "sheet.map"});
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    // For the empty map the expected text already contains the summary with its zeros.
    if (!changed.empty()) {
      EXPECT_NE(r.out.find(summary(2, 1, 1)), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.exitCode, 1);
  }
}

// pinkalpha is a keyword in any letter case, as kolamo's own are.
TEST(SheetVerify, PinkalphaInAnyCase) {
  // The same two pictures fail without the keyword, as the test of the key colour shows. A
  // spelling that was accepted but had no effect would therefore be noticed here.
  SheetFolder f;
  for (const char* s : {"keyed.png", "e.bmp"}) f.add(s);
  ASSERT_EQ(f.sheet("sheet.png", 20, 10, {"pinkalpha", "map=sheet.map"}).exitCode, 0);
  for (const char* word : {"PINKALPHA", "PinkAlpha", "pinkAlpha"}) {
    const ProcessResult r = f.verify({"verify", "sheet.png", "sheet.map", word});
    EXPECT_EQ(r.out, summary(2, 2, 0)) << word;
    EXPECT_EQ(r.exitCode, 0) << word;
  }
}

// Both files lie in the folder together, so a name decoded wrongly would still open a picture,
// only the wrong one.
struct NameCase {
  const char* label;
  std::string first, second;  // two file names that an unsure reading would confuse
  bool posixOnly;
};

// Each line opens its own file: a name that holds the text of a reference beside the character
// it names, and a name that is not UTF-8 beside the Latin-1 character of the same byte.
TEST(SheetVerify, NamesReadBackAsTheMapWritesThem) {
  // The first two pairs set the text of a character reference against the character itself:
  // U+263A, which is e2 98 ba in UTF-8, and the ampersand, 26 in hexadecimal. In the third, byte
  // e9 is é in Latin-1, and c3 a9 is the same letter in UTF-8.
  const std::vector<NameCase> cases = {
      {"a reference's text", "&#x263A;.png", "\xe2\x98\xba.png", false},
      {"an escaped ampersand's text", "&#x0026;.png", "&.png", false},
      {"a byte that is not UTF-8", "\xe9.png", "\xc3\xa9.png", true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A lone e9 byte is possible in a POSIX file name, which is a plain row of bytes, but Windows
    // names are UTF-16.
    if (c.posixOnly && kWindowsPaths) continue;
    SheetFolder f;
    // The two names get different pictures, so a mix-up shows as differing pixels or sizes rather
    // than passing unseen.
    f.add("b.png", c.first);
    f.add("c.png", c.second);
    ASSERT_EQ(f.sheet("sheet.bmp", 40, 20, {"map=sheet.map", "atlas=sheet.json"}).exitCode, 0);
    const ProcessResult r = f.verify({"verify", "sheet.bmp", "sheet.map", "--atlas", "sheet.json"});
    EXPECT_EQ(r.out, summary(2, 2, 0) + "2 frames: 2 match, 0 do not match\n")
        << f.dir.read("sheet.map") << f.dir.read("sheet.json");
    EXPECT_EQ(r.exitCode, 0);
  }
}

// The arguments are whatever the test using the table needs: whole command lines in one, just the
// atlas name in another.
struct CommandCase {
  std::vector<std::string> args;
  int exitCode;
  std::string out;  // the whole output, or its beginning when it ends in "..."
};

// An atlas kolamo wrote for a sheet without mirrored trims passes with it, frame by frame:
// trimmed frames, an identical copy sharing its original's rectangle, untrimmed frames.
TEST(SheetVerify, TheAtlasKolamoWritesPasses) {
  SheetFolder f;
  for (const char* name : {"a-copy.png", "b.png", "c.png", "e.bmp", "keyed.png", "photo.jpg"}) {
    f.add(name);
  }
  // The same picture under a second name, to get a duplicate. a-copy.png does not serve for that
  // here, as a.png is not in the folder.
  f.add("e.bmp", "e2.bmp");
  const ProcessResult made =
      f.sheet("sheet.png", 64, 48, {"pinkalpha", "map=sheet.map", "atlas=sheet.json"});
  ASSERT_EQ(made.exitCode, 0) << made.out;
  // Makes sure that kolamo did find the duplicate. Without it the test could pass with no shared
  // rectangle in the atlas.
  ASSERT_NE(made.out.find("Found duplicate image"), std::string::npos) << made.out;
  const ProcessResult r =
      f.verify({"verify", "sheet.png", "sheet.map", "pinkalpha", "--atlas", "sheet.json"});
  EXPECT_EQ(r.out, summary(7, 7, 0) + "7 frames: 7 match, 0 do not match\n") << r.out;
  EXPECT_EQ(r.exitCode, 0);
}

// The frames of b1.png (b.png: 16 x 8, offset 0,0 on a 16 x 8 page) and its mirror image b2.png
// (offset 1,1 on a 20 x 10 page), placed by kolamo as one drawing and an h-flipped copy of it.
struct AtlasFrames {
  // The default values describe a correct atlas once x and y are set, and a case spoils single
  // fields of it. Strings such as rotated2, flags2, sourceSize2 and extra go into the JSON
  // unquoted and unchecked, so they must be valid there; flags2 and extra bring their own leading
  // comma.
  std::string key1 = "sprites/b1.png", key2 = "sprites/b2.png";
  int x = 0, y = 0;
  int dx1 = 0, dy1 = 0;  // moves the first frame alone
  std::string rotated2 = "false";
  // An engine places the frame on the page and then mirrors the page. With a trim of 3, the art 16
  // wide lands at 20 - 3 - 16 = 1, its offset in the file. The vertical trim stays 1 because
  // nothing is flipped that way.
  int trimX2 = 3, trimY2 = 1;  // the trim of a flipped frame is mirrored: 20 - 1 - 16
  std::string flags2 = ", \"flipX\": true";
  std::string sourceSize2 = "{\"w\": 20, \"h\": 10}";
  std::string extra;  // more frames
  bool second = true;

  static std::string frame(int fx, int fy) {
    return "{\"x\": " + std::to_string(fx) + ", \"y\": " + std::to_string(fy) +
           ", \"w\": 16, \"h\": 8}";
  }
  // Both frames use the same x and y, as the copy has no drawing of its own; dx1 and dy1 move only
  // the first. Leaving out the second also drops its comma, so the JSON stays well formed.
  std::string json() const {
    std::string out = "{\"frames\": {\n  \"" + key1 + "\": {\"frame\": " + frame(x + dx1, y + dy1) +
                      ", \"rotated\": false, \"trimmed\": false, \"spriteSourceSize\": {\"x\": 0, "
                      "\"y\": 0, \"w\": 16, \"h\": 8}, \"sourceSize\": {\"w\": 16, \"h\": 8}}";
    if (second) {
      out += ",\n  \"" + key2 + "\": {\"frame\": " + frame(x, y) + ", \"rotated\": " + rotated2 +
             ", \"trimmed\": true, \"spriteSourceSize\": {\"x\": " + std::to_string(trimX2) +
             ", \"y\": " + std::to_string(trimY2) +
             ", \"w\": 16, \"h\": 8}, \"sourceSize\": " + sourceSize2 + flags2 + "}";
    }
    return out + extra + "},\n\"meta\": {\"image\": \"sheet.png\"}}\n";
  }
};

struct AtlasCase {
  const char* label;
  std::function<void(AtlasFrames&)> change;
  // A beginning is enough, and {x} is replaced by the column where kolamo put the drawing.
  std::string expected;  // the mismatch line; "" when the atlas passes
  int exitCode = 1;
};

// Atlases written by hand: the one an engine draws right passes, and each fault an engine would
// show (or a frame it could not find) fails with its own line.
TEST(SheetVerify, TheAtlasIsCheckedAsAnEngineDrawsIt) {
  const std::string prefix = "frame sprites/b2.png: ";
  // In the case of the trim not mirrored, 20 - 1 - 16 = 3 puts the art at column 3 instead of 1,
  // and the message names pixel 3,1. The frame outside the sheet gets dy1 = 20 - y, so it starts
  // at row 20, just below the last row of a sheet 20 high.
  const std::vector<AtlasCase> cases = {
      {"right", [](AtlasFrames&) {}, "", 0},
      {"keys relative to the folder", [](AtlasFrames& a) { a.key1 = "b1.png", a.key2 = "b2.png"; },
       "", 0},
      {"the flipped frame's trim not mirrored", [](AtlasFrames& a) { a.trimX2 = 1; },
       prefix + "drawn as an engine draws it, pixel 3,1 of its 20 x 10 source size shows "},
      {"flipY as well", [](AtlasFrames& a) { a.flags2 += ", \"flipY\": true"; },
       prefix + "flipX / flipY differ from the map line's mirroring\n"},
      {"no flipX", [](AtlasFrames& a) { a.flags2 = ""; },
       prefix + "flipX / flipY differ from the map line's mirroring\n"},
      {"rotated", [](AtlasFrames& a) { a.rotated2 = "true"; },
       prefix + "is rotated; kolamo writes no rotated frame\n"},
      {"a source size of nothing", [](AtlasFrames& a) { a.sourceSize2 = "{\"w\": 0, \"h\": 0}"; },
       prefix + "the frame at 3,1 does not lie in its sourceSize 0 x 0\n"},
      {"no source size", [](AtlasFrames& a) { a.sourceSize2 = "null"; },
       prefix + "has no sourceSize\n"},
      {"a frame moved by a pixel", [](AtlasFrames& a) { a.dx1 = 1; },
       "frame sprites/b1.png: drawn as an engine draws it, pixel 0,0 of its 16 x 8 source size "
       "shows "},
      {"a frame outside the sheet", [](AtlasFrames& a) { a.dy1 = 20 - a.y; },
       "frame sprites/b1.png: frame {x},20 16 x 8 does not lie in the 40 x 20 sheet\n"},
      {"a frame missing", [](AtlasFrames& a) { a.second = false; },
       "line 2: " + sprite("b2.png") + ": has no frame in the atlas\n"},
      {"a frame too many", [](AtlasFrames& a) { a.extra = ", \"c.png\": {}"; },
       "frame c.png: has no map line\n"},
      {"a key naming another file", [](AtlasFrames& a) { a.key2 = "sprites/b3.png"; },
       "frame sprites/b3.png: does not name the file of map line 2, "},
      {"a key twice", [](AtlasFrames& a) { a.key2 = a.key1; },
       "frame sprites/b1.png: is named twice in the atlas\n"},
  };
  // Sheet and map are made once for all cases, and a case rewrites only sheet.json. The map's own
  // lines therefore pass in each round, whatever the atlas says.
  SheetFolder f;
  f.add("b.png", "b1.png");
  f.add("b-flop.png", "b2.png");
  ASSERT_EQ(f.sheet("sheet.png", 40, 20, {"pinkalpha", "map=sheet.map"}).exitCode, 0);
  ASSERT_EQ(textLines(f.dir.read("sheet.map")).size(), 2u);
  const Located b1 = locate(f, "b1.png");
  // Checks what AtlasFrames takes for granted: b2.png shares b1.png's position, is mirrored in
  // width only (-16, 8), and has a 20 x 10 page with offset 1,1. If kolamo placed them otherwise,
  // the atlases below would be wrong for another reason.
  ASSERT_NE(f.dir.read("sheet.map").find(sprite("b2.png") + "|" + at(b1) + "|-16|8|20|10|1|1"),
            std::string::npos)
      << f.dir.read("sheet.map");
  for (const AtlasCase& c : cases) {
    SCOPED_TRACE(c.label);
    AtlasFrames atlas;
    // The position has to be set before the change runs, as one case computes dy1 from y.
    atlas.x = b1.x;
    atlas.y = b1.y;
    c.change(atlas);
    f.dir.write("sheet.json", atlas.json());
    const ProcessResult r =
        f.verify({"verify", "sheet.png", "sheet.map", "pinkalpha", "--atlas", "sheet.json"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    const std::string lines = summary(2, 2, 0);
    ASSERT_EQ(r.out.rfind(lines, 0), 0u) << r.out;
    std::string expected = c.expected;
    for (size_t p; (p = expected.find("{x}")) != std::string::npos;) {
      expected.replace(p, 3, std::to_string(b1.x));
    }
    if (expected.empty()) {
      EXPECT_EQ(r.out, lines + "2 frames: 2 match, 0 do not match\n");
    } else {
      // Comparison starts right behind the map's summary, so the atlas fault must be the next
      // thing printed.
      EXPECT_EQ(r.out.compare(lines.size(), expected.size(), expected), 0)
          << r.out << "expected: " << expected;
      EXPECT_EQ(
          linesStartingWith(r.out, "frame ").size() + linesStartingWith(r.out, "line ").size(), 1u)
          << r.out;
    }
  }
}

// An atlas that cannot be read, or holds no frames object, ends with 3 before anything is
// compared; --atlas wants its file.
TEST(SheetVerify, AnUnreadableAtlas) {
  SheetFolder f;
  f.add("e.bmp");
  ASSERT_EQ(f.sheet("sheet.bmp", 7, 5, {"map=sheet.map"}).exitCode, 0);
  f.dir.write("text.json", "frames");
  // Valid JSON, but frames is an array, where an atlas of this kind needs an object keyed by name.
  // text.json in contrast is no JSON at all.
  f.dir.write("list.json", "{\"frames\": []}");
  const std::vector<CommandCase> cases = {
      {{"none.json"}, 3, "kolamo-sheet: the atlas none.json cannot be read\n"},
      {{"text.json"}, 3, "kolamo-sheet: the atlas text.json is not a JSON hash atlas\n"},
      {{"list.json"}, 3, "kolamo-sheet: the atlas list.json is not a JSON hash atlas\n"},
  };
  for (const CommandCase& c : cases) {
    const ProcessResult r = f.verify({"verify", "sheet.bmp", "sheet.map", "--atlas", c.args[0]});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    // The whole output is compared, so a map summary printed before the atlas error would fail the
    // test.
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(SheetVerify, UsageAndUnreadableFiles) {
  const std::string tryHelp = "Try 'kolamo-sheet --help'.\n";
  // Exit code 2 stands for a wrong command line, 3 for a sheet, map or atlas that cannot be read,
  // 1 for a mismatch and 0 for success. The usage errors name files such as sheet.bmp that do
  // exist in the folder, so only the words can be at fault. Repeating an option is refused even
  // with the same value, as --page 0 twice shows.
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
      {{"verify", "sheet.bmp", "sheet.map", "pinkalpha", "PINKALPHA"},
       2,
       "kolamo-sheet: unexpected argument\n" + tryHelp},
      {{"verify", "sheet.bmp", "sheet.map", "pinkalphas"},
       2,
       "kolamo-sheet: unexpected argument\n" + tryHelp},
      {{"verify", "sheet.bmp", "sheet.map", "--atlas"},
       2,
       "kolamo-sheet: --atlas needs a file\n" + tryHelp},
      {{"verify", "sheet.bmp", "sheet.map", "--atlas", "a.json", "--atlas", "b.json"},
       2,
       "kolamo-sheet: unexpected argument\n" + tryHelp},
      {{"verify", "sheet.bmp", "sheet.map", "--page"},
       2,
       "kolamo-sheet: --page needs a page number\n" + tryHelp},
      {{"verify", "sheet.bmp", "sheet.map", "--page", "-1"},
       2,
       "kolamo-sheet: --page needs a page number\n" + tryHelp},
      {{"verify", "sheet.bmp", "sheet.map", "--page", "1x"},
       2,
       "kolamo-sheet: --page needs a page number\n" + tryHelp},
      {{"verify", "sheet.bmp", "sheet.map", "--page", "0", "--page", "0"},
       2,
       "kolamo-sheet: unexpected argument\n" + tryHelp},
      // A map without page lines is all page 0's: another page has no line and proves nothing.
      {{"verify", "sheet.bmp", "sheet.map", "--page", "0"},
       0,
       "1 lines: 1 match, 0 do not match\n"},
      {{"verify", "sheet.bmp", "sheet.map", "--page", "1"},
       1,
       "the map sheet.map has no line for page 1\n0 lines: 0 match, 0 do not match\n"},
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
  // One folder serves all cases, since none of the commands is meant to write into it.
  SheetFolder f;
  f.add("e.bmp");
  ASSERT_EQ(f.sheet("sheet.bmp", 7, 5, {"map=sheet.map"}).exitCode, 0);
  for (const CommandCase& c : cases) {
    const ProcessResult r = f.verify(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    // Texts ending in "..." are compared up to the dots, which keeps the help case independent of
    // what follows the usage line. All others must match to the last character.
    if (c.out.size() > 3 && c.out.compare(c.out.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(r.out.rfind(c.out.substr(0, c.out.size() - 3), 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

}  // namespace
}  // namespace kolamo::testing
