// The JSON atlas beside the sheet (atlas=), parsed by Python's json module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/sheet_run.h"
#include "support/native_path.h"

namespace kolamo::testing {
namespace {

// One line per frame, "key|x|y|w|h|rotated|trimmed|flipX|flipY|ssx|ssy|ssw|ssh|srcw|srch", in the
// file's order, then "meta|image|format|w|h|scale". A repeated key or anything but JSON fails.
const std::string kReadAtlas =
    "import json, sys\n"
    "def unique(pairs):\n"
    "    keys = [k for k, v in pairs]\n"
    "    assert len(keys) == len(set(keys)), 'repeated key'\n"
    "    return dict(pairs)\n"
    "d = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'), object_pairs_hook=unique)\n"
    "out = []\n"
    "for k, f in d['frames'].items():\n"
    "    fr, ss, so = f['frame'], f['spriteSourceSize'], f['sourceSize']\n"
    "    out.append('|'.join(str(v) for v in [k, fr['x'], fr['y'], fr['w'], fr['h'], "
    "f['rotated'],\n"
    "        f['trimmed'], f.get('flipX', False), f.get('flipY', False), ss['x'], ss['y'], "
    "ss['w'],\n"
    "        ss['h'], so['w'], so['h']]))\n"
    "m = d['meta']\n"
    "out.append('|'.join(str(v) for v in ['meta', m['image'], m['format'], m['size']['w'],\n"
    "    m['size']['h'], m['scale']]))\n"
    "open(sys.argv[2], 'wb').write(('\\n'.join(out) + '\\n').encode('utf-8'))\n";

std::vector<std::string> readAtlas(const SheetFolder& f, const std::string& name) {
  const ProcessResult r = f.python(kReadAtlas, {name, "atlas.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return textLines(f.dir.read("atlas.txt"));
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '|');) out.push_back(field);
  return out;
}

const std::vector<std::string> kFamily = {
    "a.png", "a-copy.png", "a-flop.png", "a-flip.png",      "a-flipflop.png",
    "b.png", "b-flop.png", "c.png",      "d-offs-only.png", "photo.jpg"};

// The warning lines of the fixture family's chunk values that the atlas leaves out: negative
// offsets, and an offset without a page that puts the picture outside the frame.
const std::vector<std::string> kFamilyWarnings = {
    "Warning: oFFs offset -3,2 of sprites/a-flipflop.png puts its 12x10 picture outside the "
    "32x24 page, left out of the atlas",
    "Warning: oFFs offset -3,-2 of sprites/a-flop.png puts its 12x10 picture outside the 32x24 "
    "page, left out of the atlas",
    "Warning: oFFs offset 3,-2 of sprites/a.png puts its 12x10 picture outside the 32x24 page, "
    "left out of the atlas",
    "Warning: oFFs offset -5,6 of sprites/d-offs-only.png puts its 10x10 picture outside the "
    "10x10 page, left out of the atlas",
};

std::vector<std::string> warningLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : textLines(out)) {
    if (line.rfind("Warning: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Identical, h-, v- and hv-mirrored copies share their original's rectangle with the flips the
// map's signs record, and a mirrored frame's offset is mirrored in its page, as engines mirror
// the whole page; oFFs and vpAg give the page, the frame itself stands in without them; keys are
// the names below the scanned folder.
TEST(SheetAtlas, FramesOfASheetWithCopiesAndOffsets) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  for (const std::string& s : kFamily) f.add(s);
  const ProcessResult r = f.sheet("sheet.bmp", 48, 48, {"map=sheet.map", "atlas=sheet.json"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(readAtlas(f, "sheet.json"),
            (std::vector<std::string>{
                "a-copy.png|0|0|12|10|False|True|False|False|7|1|12|10|40|30",
                "a-flip.png|0|0|12|10|False|True|False|True|3|12|12|10|32|24",
                "a-flipflop.png|0|0|12|10|False|True|True|True|20|14|12|10|32|24",
                "a-flop.png|0|0|12|10|False|True|True|False|20|0|12|10|32|24",
                "a.png|0|0|12|10|False|True|False|False|0|0|12|10|32|24",
                "b-flop.png|0|10|16|8|False|True|False|False|1|1|16|8|20|10",
                "b.png|0|10|16|8|False|False|True|False|0|0|16|8|16|8",
                "c.png|16|0|9|14|False|True|False|False|100|200|9|14|640|480",
                "d-offs-only.png|0|18|10|10|False|False|False|False|0|0|10|10|10|10",
                "photo.jpg|25|0|20|15|False|False|False|False|0|0|20|15|20|15",
                "meta|sheet.bmp|RGB888|48|48|1",
            }));
  if (kWindowsPaths) return;
  EXPECT_EQ(warningLines(r.out), kFamilyWarnings);
  // The map keeps the chunks' own values.
  EXPECT_NE(f.dir.read("sheet.map").find("sprites/a-flop.png|0|0|-12|10|32|24|-3|-2\r\n"),
            std::string::npos);
}

// The same name below two scanned folders: the one placed later is numbered.
TEST(SheetAtlas, KeysFromTwoFoldersAreMadeUnique) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  f.add("b.png");
  std::filesystem::create_directories(f.dir.file("sprites/sub"));
  f.add("c.png", "sub/b.png");
  std::filesystem::create_directories(f.dir.file("more/sub"));
  std::filesystem::copy_file(kSpriteFixtures + "photo.jpg", f.dir.file("more/sub/b.png"));
  const ProcessResult r =
      runKolamo({"path=sprites", "path=more", "outwidth=40", "outheight=40", "noscale", "mosaic",
                 "sequential", "firstfile", "outfile=s.bmp", "atlas=a.json"},
                f.dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> keys;
  for (const std::string& line : readAtlas(f, "a.json")) keys.push_back(fields(line)[0]);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"b.png", "meta", "sub/b.png", "sub/b.png~2"}));
}

// However path= names the folder, the keys are the same.
TEST(SheetAtlas, KeysDoNotDependOnHowTheFolderIsNamed) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  f.add("b.png");
  std::filesystem::create_directories(f.dir.file("sprites/sub"));
  f.add("c.png", "sub/c.png");
  const std::string sep(1, kSeparator);
  for (const std::string& folder : {std::string("sprites"), "sprites" + sep, "." + sep + "sprites",
                                    f.dir.file("sprites"), f.dir.file("sprites") + sep + sep}) {
    SCOPED_TRACE(folder);
    const ProcessResult r =
        runKolamo({"path=" + folder, "outwidth=30", "outheight=20", "noscale", "mosaic",
                   "sequential", "firstfile", "outfile=s.bmp", "atlas=a.json"},
                  f.dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> keys;
    for (const std::string& line : readAtlas(f, "a.json")) keys.push_back(fields(line)[0]);
    EXPECT_EQ(keys, (std::vector<std::string>{"b.png", "sub/c.png", "meta"}));
  }
}

// meta.image names the sheet from the atlas's folder, wherever the two are written.
TEST(SheetAtlas, TheImageIsNamedFromTheAtlasFolder) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  f.add("b.png");
  std::filesystem::create_directories(f.dir.file("data/atlas"));
  std::filesystem::create_directories(f.dir.file("img"));
  struct Case {
    std::string outfile, atlas, image;
  };
  const std::string sep(1, kSeparator);
  const std::vector<Case> cases = {
      {"sheet.png", "data" + sep + "atlas" + sep + "a.json", "../../sheet.png"},
      {"img" + sep + "sheet.png", "a.json", "img/sheet.png"},
      {"img" + sep + "sheet.png", f.dir.file("data/a.json"), "../img/sheet.png"},
      {f.dir.file("img/sheet.png"), "img" + sep + "a.json", "sheet.png"},
      {"." + sep + "img" + sep + sep + "sheet.png", "data" + sep + ".." + sep + "a.json",
       "img/sheet.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outfile + " " + c.atlas);
    const ProcessResult r = runKolamo({"path=sprites", "outwidth=20", "outheight=10", "noscale",
                                       "outfile=" + c.outfile, "atlas=" + c.atlas},
                                      f.dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const ProcessResult py = f.python(kReadAtlas, {c.atlas, "atlas.txt"});
    ASSERT_EQ(py.exitCode, 0) << py.out;
    EXPECT_EQ(textLines(f.dir.read("atlas.txt")).back(), "meta|" + c.image + "|RGB888|20|10|1");
  }
}

// In any order every map line has its frame: the key below the folder, the rectangle with
// positive sizes, a flip for each negative size, the chunk values of the line where they describe
// the picture (mirrored in the page along a flipped axis).
TEST(SheetAtlas, EveryFrameMatchesItsMapLine) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SheetFolder f;
    for (const std::string& s : kFamily) f.add(s);
    const ProcessResult a =
        runKolamo({"path=sprites", "outwidth=40", "outheight=48", "noscale", "nodupes", "checkflip",
                   "mosaic", "outfile=s.png", "pinkalpha", "map=sheet.map", "ATLAS=out.json"},
                  f.dir.path());
    ASSERT_EQ(a.exitCode, 0) << a.out;
    const std::vector<std::string> map = textLines(f.dir.read("sheet.map"));
    const std::vector<std::string> atlas = readAtlas(f, "out.json");
    ASSERT_EQ(atlas.size(), map.size() + 1);
    EXPECT_EQ(atlas.back(), "meta|s.png|RGBA8888|40|48|1");
    for (size_t i = 0; i < map.size(); ++i) {
      const std::vector<std::string> m = fields(map[i]);
      const std::vector<std::string> a2 = fields(atlas[i]);
      ASSERT_EQ(m.size(), 9u);
      ASSERT_EQ(a2.size(), 15u);
      const int w = std::stoi(m[3]), h = std::stoi(m[4]);
      const int aw = std::abs(w), ah = std::abs(h);
      int pageW = std::stoi(m[5]), pageH = std::stoi(m[6]);
      if (pageW < aw || pageH < ah) pageW = aw, pageH = ah;  // none, or one too small
      int offX = std::stoi(m[7]), offY = std::stoi(m[8]);
      if (offX < 0 || offY < 0 || offX + aw > pageW || offY + ah > pageH) offX = offY = 0;
      const std::string srcW = std::to_string(pageW), srcH = std::to_string(pageH);
      const std::string ssx = std::to_string(w < 0 ? pageW - offX - aw : offX);
      const std::string ssy = std::to_string(h < 0 ? pageH - offY - ah : offY);
      EXPECT_EQ(a2, (std::vector<std::string>{
                        m[0].substr(8), m[1], m[2], std::to_string(aw), std::to_string(ah), "False",
                        a2[6], w < 0 ? "True" : "False", h < 0 ? "True" : "False", ssx, ssy,
                        std::to_string(aw), std::to_string(ah), srcW, srcH}))
          << map[i];
      const bool trimmed = offX != 0 || offY != 0 || srcW != a2[3] || srcH != a2[4];
      EXPECT_EQ(a2[6], trimmed ? "True" : "False") << map[i];
    }
  }
}

// Asking for an atlas changes neither the map nor the printed lines, but for one warning line
// before the statistics for each chunk value left out of the atlas; without map= the frames
// still carry the chunk values, and not even the chunk messages of the map's reader are printed.
TEST(SheetAtlas, NothingMoreIsPrintedAndTheMapStaysTheSame) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  for (const char* s : {"c.png", "photo.jpg", "a.png", "a-flop.png"}) f.add(s);
  const ProcessResult plain = f.sheet("sheet.bmp", 32, 26, {"needoffs", "map=plain.map"});
  const ProcessResult withAtlas =
      f.sheet("sheet.bmp", 32, 26, {"needoffs", "map=atlas.map", "atlas=a.json"});
  ASSERT_EQ(withAtlas.exitCode, plain.exitCode);
  const std::string statistics = "4 total pictures read";
  std::string warnings;
  if (!kWindowsPaths) {
    warnings = kFamilyWarnings[1] + "\n" + kFamilyWarnings[2] + "\n";
    std::string expected = plain.out;
    expected.insert(expected.find(statistics), warnings);
    EXPECT_EQ(withAtlas.out, expected);
  }
  EXPECT_EQ(f.dir.read("atlas.map"), f.dir.read("plain.map"));
  ASSERT_EQ(plain.out.find(statistics), plain.out.rfind(statistics));

  const ProcessResult noMap = f.sheet("sheet.bmp", 32, 26, {"needoffs"});
  const ProcessResult noMapAtlas = f.sheet("sheet.bmp", 32, 26, {"needoffs", "atlas=b.json"});
  ASSERT_EQ(noMapAtlas.exitCode, noMap.exitCode);
  if (!kWindowsPaths) {
    std::string expected = noMap.out;
    expected.insert(expected.find(statistics), warnings);
    EXPECT_EQ(noMapAtlas.out, expected);
  }
  EXPECT_EQ(noMapAtlas.out.find("Got oFFs chunk"), std::string::npos);
  EXPECT_NE(noMapAtlas.out.find("Error: Did not get mandatory oFFs chunk\n"), std::string::npos);
  EXPECT_EQ(readAtlas(f, "b.json"), readAtlas(f, "a.json"));
  EXPECT_EQ(readAtlas(f, "b.json"),
            (std::vector<std::string>{
                "a-flop.png|0|0|12|10|False|True|False|False|0|0|12|10|32|24",
                "a.png|0|0|12|10|False|True|True|False|20|0|12|10|32|24",
                "c.png|0|10|9|14|False|True|False|False|100|200|9|14|640|480",
                "photo.jpg|12|0|20|15|False|False|False|False|0|0|20|15|20|15",
                "meta|sheet.bmp|RGB888|32|26|1",
            }));
}

// Names are UTF-8 in the JSON with quotes and backslashes escaped; a byte of a name that is not
// UTF-8 is the map's reference of the code unit that stands for it, and a name that holds such a
// reference itself keeps its own key.
TEST(SheetAtlas, NamesAreEscapedJson) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  if (kWindowsPaths) GTEST_SKIP() << "backslashes and raw bytes are POSIX names";
  SheetFolder f;
  for (const char* name : {"q\"uote.png", "back\\slash.png", "\xe2\x82\xacuro.png", "\xe9.png",
                           "tab\t.png", "&#xDCE9;.png"}) {
    f.add("b.png", name);
  }
  const ProcessResult r = f.sheet("sheet.bmp", 20, 10, {"atlas=a.json"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string json = f.dir.read("a.json");
  EXPECT_NE(json.find("\"q\\\"uote.png\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"tab\\u0009.png\""), std::string::npos) << json;
  std::vector<std::string> keys;
  for (const std::string& line : readAtlas(f, "a.json")) keys.push_back(fields(line)[0]);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"&#x0026;#xDCE9;.png", "back\\slash.png", "q\"uote.png",
                                      "tab\t.png", "\xe2\x82\xacuro.png", "&#xDCE9;.png", "meta"}));
}

// A file that fails to read has no frame; an empty run still writes a valid atlas.
TEST(SheetAtlas, FailedFilesHaveNoFrame) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  f.add("b.png");
  f.dir.write("sprites/broken.png", "not a picture");
  const ProcessResult r = f.sheet("sheet.png", 20, 10, {"atlas=a.json"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> atlas = readAtlas(f, "a.json");
  ASSERT_EQ(atlas.size(), 2u);
  EXPECT_EQ(fields(atlas[0])[0], "b.png");
  EXPECT_EQ(atlas[1], "meta|sheet.png|RGB888|20|10|1");
}

// The atlas is replaced atomically: one that cannot be created is found before the run composes
// anything, and ends it with 20, the old sheet left as it was.
TEST(SheetAtlas, AnAtlasThatCannotBeCreatedIsReported) {
  SheetFolder f;
  f.add("b.png");
  f.dir.write("sheet.bmp", "old sheet");
  const ProcessResult r = f.sheet("sheet.bmp", 20, 10, {"atlas=missing/a.json"});
  EXPECT_EQ(r.exitCode, 20) << r.out;
  EXPECT_NE(r.out.find("Can't open output file missing/a.json - fatal error.\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Chose"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("total pictures read"), std::string::npos);
  EXPECT_EQ(f.dir.read("sheet.bmp"), "old sheet");
}

}  // namespace
}  // namespace kolamo::testing
