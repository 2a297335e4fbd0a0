// shrink and pot through the real binaries: the sheet written cut to its used part, or with sides
// that are powers of two, the pictures where they were, the map unchanged and the atlas and
// kolamo-sheet verify agreeing with the written size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "e2e/sheet_run.h"
#include "support/bmp_file.h"

namespace kolamo::testing {
namespace {

struct Sheet {
  ProcessResult run;
  RgbPicture picture;
  std::string map, atlas;
};

Sheet makeSheet(SheetFolder& f, const std::string& name, std::vector<std::string> extra) {
  extra.insert(extra.end(), {"pinkalpha", "map=" + name + ".map", "atlas=" + name + ".json"});
  Sheet s{f.sheet(name + ".bmp", 200, 100, extra),
          {},
          f.dir.read(name + ".map"),
          f.dir.read(name + ".json")};
  s.picture = readBmpFile(f.dir.read(name + ".bmp")).value_or(RgbPicture{});
  return s;
}

void addSprites(SheetFolder& f) {
  for (const char* name : {"a.png", "a-flip.png", "b.png", "c.png"}) f.add(name);
}

TEST(SheetSize, ShrinkCutsTheSheetToItsUsedPartAndPotRoundsItsSides) {
  SheetFolder f;
  addSprites(f);
  const Sheet full = makeSheet(f, "full", {});
  ASSERT_EQ(full.run.exitCode, 0) << full.run.out;
  ASSERT_EQ(full.picture.width, 200);
  // The used part: every map line's rectangle lies in it, and it is as small as that allows.
  int32_t right = 0, bottom = 0;
  for (const std::string& line : textLines(full.map)) {
    if (line.empty()) continue;
    std::vector<int32_t> v;
    for (size_t at = line.find('|'); at != std::string::npos; at = line.find('|', at + 1)) {
      v.push_back(std::stoi(line.substr(at + 1)));
    }
    right = std::max(right, v[0] + std::abs(v[2]));
    bottom = std::max(bottom, v[1] + std::abs(v[3]));
  }
  struct Case {
    std::vector<std::string> words;
    int32_t width, height;
  };
  auto pot = [](int32_t n) {
    int32_t p = 1;
    while (p < n) p *= 2;
    return p;
  };
  const std::vector<Case> cases{{{"shrink"}, right, bottom},
                                {{"pot"}, 256, 128},
                                {{"shrink", "pot"}, pot(right), pot(bottom)}};
  for (const Case& c : cases) {
    const Sheet cut = makeSheet(f, "cut", c.words);
    ASSERT_EQ(cut.run.exitCode, 0) << cut.run.out;
    ASSERT_EQ(cut.picture.width, c.width) << c.words[0];
    ASSERT_EQ(cut.picture.height, c.height) << c.words[0];
    EXPECT_NE(cut.run.out.find("Writing the sheet at " + std::to_string(c.width) + " x " +
                               std::to_string(c.height) + "\n"),
              std::string::npos)
        << cut.run.out;
    EXPECT_EQ(cut.map, full.map);
    EXPECT_NE(cut.atlas.find("\"size\": {\"w\": " + std::to_string(c.width) +
                             ", \"h\": " + std::to_string(c.height) + "}"),
              std::string::npos)
        << cut.atlas;
    // The pictures stand where they stood; beyond the full sheet is the key colour.
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        const uint8_t* got = cut.picture.at(x, y);
        const uint8_t key[3] = {255, 0, 255};
        const uint8_t* want =
            x < full.picture.width && y < full.picture.height ? full.picture.at(x, y) : key;
        ASSERT_TRUE(std::equal(want, want + 3, got)) << x << "," << y << " " << c.words[0];
      }
    }
    const ProcessResult proof = f.verify({"verify", "cut.bmp", "cut.map", "pinkalpha"});
    EXPECT_EQ(proof.exitCode, 0) << proof.out;
  }
}

TEST(SheetSize, TheWordsAreWholeWords) {
  SheetFolder f;
  addSprites(f);
  for (const char* word : {"shrinks", "pots", "potx"}) {
    EXPECT_EQ(f.sheet("x.bmp", 64, 64, {word}).exitCode, 2) << word;
  }
}

}  // namespace
}  // namespace kolamo::testing
