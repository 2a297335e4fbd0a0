// The JSON atlas beside the sheet (atlas=), parsed by Python's json module.
#include <gtest/gtest.h>

#include <cstdlib>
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

// Identical, h-, v- and hv-mirrored copies share their original's rectangle with the flips the
// map's signs record; oFFs and vpAg give the virtual canvas, the frame itself stands in without
// them.
TEST(SheetAtlas, FramesOfASheetWithCopiesAndOffsets) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  for (const std::string& s : kFamily) f.add(s);
  const ProcessResult r = f.sheet("sheet.bmp", 48, 48, {"map=sheet.map", "atlas=sheet.json"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string p = "sprites" + std::string(1, kSeparator);
  EXPECT_EQ(readAtlas(f, "sheet.json"),
            (std::vector<std::string>{
                p + "a-copy.png|0|0|12|10|False|True|False|False|7|1|12|10|40|30",
                p + "a-flip.png|0|0|12|10|False|True|False|True|3|2|12|10|32|24",
                p + "a-flipflop.png|0|0|12|10|False|True|True|True|-3|2|12|10|32|24",
                p + "a-flop.png|0|0|12|10|False|True|True|False|-3|-2|12|10|32|24",
                p + "a.png|0|0|12|10|False|True|False|False|3|-2|12|10|32|24",
                p + "b-flop.png|0|10|16|8|False|True|False|False|1|1|16|8|20|10",
                p + "b.png|0|10|16|8|False|False|True|False|0|0|16|8|16|8",
                p + "c.png|16|0|9|14|False|True|False|False|100|200|9|14|640|480",
                p + "d-offs-only.png|0|18|10|10|False|True|False|False|-5|6|10|10|10|10",
                p + "photo.jpg|25|0|20|15|False|False|False|False|0|0|20|15|20|15",
                "meta|sheet.bmp|RGB888|48|48|1",
            }));
}

// In any order every map line has its frame: the rectangle with positive sizes, a flip for each
// negative size, the chunk values of the line.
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
      const int pageW = std::stoi(m[5]), pageH = std::stoi(m[6]);
      const bool hasPage = pageW != 0 || pageH != 0;
      const std::string srcW = std::to_string(hasPage ? pageW : std::abs(w));
      const std::string srcH = std::to_string(hasPage ? pageH : std::abs(h));
      EXPECT_EQ(a2,
                (std::vector<std::string>{
                    m[0], m[1], m[2], std::to_string(std::abs(w)), std::to_string(std::abs(h)),
                    "False", a2[6], w < 0 ? "True" : "False", h < 0 ? "True" : "False", m[7], m[8],
                    std::to_string(std::abs(w)), std::to_string(std::abs(h)), srcW, srcH}))
          << map[i];
      const bool trimmed = m[7] != "0" || m[8] != "0" || srcW != a2[3] || srcH != a2[4];
      EXPECT_EQ(a2[6], trimmed ? "True" : "False") << map[i];
    }
  }
}

// Asking for an atlas changes neither the printed lines nor the map; without map= the frames
// still carry the chunk values, and not even the chunk messages of the map's reader are printed.
TEST(SheetAtlas, NothingMoreIsPrintedAndTheMapStaysTheSame) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  SheetFolder f;
  for (const char* s : {"c.png", "photo.jpg", "a.png", "a-flop.png"}) f.add(s);
  const ProcessResult plain = f.sheet("sheet.bmp", 32, 26, {"needoffs", "map=plain.map"});
  const ProcessResult withAtlas =
      f.sheet("sheet.bmp", 32, 26, {"needoffs", "map=atlas.map", "atlas=a.json"});
  ASSERT_EQ(withAtlas.exitCode, plain.exitCode);
  EXPECT_EQ(withAtlas.out, plain.out);
  EXPECT_EQ(f.dir.read("atlas.map"), f.dir.read("plain.map"));

  const ProcessResult noMap = f.sheet("sheet.bmp", 32, 26, {"needoffs"});
  const ProcessResult noMapAtlas = f.sheet("sheet.bmp", 32, 26, {"needoffs", "atlas=b.json"});
  ASSERT_EQ(noMapAtlas.exitCode, noMap.exitCode);
  EXPECT_EQ(noMapAtlas.out, noMap.out);
  EXPECT_EQ(noMapAtlas.out.find("Got oFFs chunk"), std::string::npos);
  EXPECT_NE(noMapAtlas.out.find("Error: Did not get mandatory oFFs chunk\n"), std::string::npos);
  EXPECT_EQ(readAtlas(f, "b.json"), readAtlas(f, "a.json"));
  const std::string p = "sprites" + std::string(1, kSeparator);
  EXPECT_EQ(readAtlas(f, "b.json"),
            (std::vector<std::string>{
                p + "a-flop.png|0|0|12|10|False|True|False|False|-3|-2|12|10|32|24",
                p + "a.png|0|0|12|10|False|True|True|False|3|-2|12|10|32|24",
                p + "c.png|0|10|9|14|False|True|False|False|100|200|9|14|640|480",
                p + "photo.jpg|12|0|20|15|False|False|False|False|0|0|20|15|20|15",
                "meta|sheet.bmp|RGB888|32|26|1",
            }));
}

// Names are UTF-8 in the JSON with quotes and backslashes escaped; a byte of a name that is not
// UTF-8 is the map's reference of the code unit that stands for it.
TEST(SheetAtlas, NamesAreEscapedJson) {
  if (!havePillow()) GTEST_SKIP() << "no Pillow";
  if (kWindowsPaths) GTEST_SKIP() << "backslashes and raw bytes are POSIX names";
  SheetFolder f;
  for (const char* name :
       {"q\"uote.png", "back\\slash.png", "\xe2\x82\xacuro.png", "\xe9.png", "tab\t.png"}) {
    f.add("b.png", name);
  }
  const ProcessResult r = f.sheet("sheet.bmp", 20, 10, {"atlas=a.json"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string json = f.dir.read("a.json");
  EXPECT_NE(json.find("\"sprites/q\\\"uote.png\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"sprites/tab\\u0009.png\""), std::string::npos) << json;
  std::vector<std::string> keys;
  for (const std::string& line : readAtlas(f, "a.json")) keys.push_back(fields(line)[0]);
  EXPECT_EQ(keys, (std::vector<std::string>{"sprites/back\\slash.png", "sprites/q\"uote.png",
                                            "sprites/tab\t.png", "sprites/\xe2\x82\xacuro.png",
                                            "sprites/&#xDCE9;.png", "meta"}));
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
  EXPECT_EQ(fields(atlas[0])[0], "sprites" + std::string(1, kSeparator) + "b.png");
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
