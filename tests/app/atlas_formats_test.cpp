/*
 * Pins the text that the atlas writers produce from hand-made entries: libGDX regions, CSS sprite
 * classes and a JSON frame list, along with the naming helpers for regions and classes. The libGDX
 * and JSON outputs are compared whole, so a change of spacing or field order fails; the CSS is
 * searched for single rules.
 */
#include "app/atlas_formats.h"

#include <gtest/gtest.h>

#include <vector>

namespace kolamo {
namespace {

// An untrimmed frame, whose page is exactly as large as its box. Tests of trimming set the offsets
// and a larger page afterwards.
AtlasEntry entry(Text key, int32_t x, int32_t y, int32_t w, int32_t h) {
  AtlasEntry e;
  e.key = std::move(key);
  e.x = x;
  e.y = y;
  e.w = e.pageW = w;
  e.h = e.pageH = h;
  return e;
}

TEST(RegionName, TheKeyWithoutItsExtensionAndTheIndexOfItsNumber) {
  struct Case {
    Text key, name;
    int32_t index;
  };
  // An index needs an underscore followed by digits alone, else it is -1 and the name stays whole.
  // Ten digits are refused even though 1234567890 fits an int32_t. A dot in a folder name or at
  // the very start begins no extension.
  const std::vector<Case> cases = {
      {u"hero.png", u"hero", -1},
      {u"walk_03.png", u"walk", 3},
      {u"run/walk_12.bmp", u"run/walk", 12},
      {u"walk3.png", u"walk3", -1},
      {u"walk_.png", u"walk_", -1},
      {u"walk_x1.png", u"walk_x1", -1},
      {u"a.b/c", u"a.b/c", -1},
      {u".hidden", u".hidden", -1},
      {u"big_1234567890.png", u"big_1234567890", -1},
  };
  for (const Case& c : cases) {
    const RegionName r = regionName(c.key);
    EXPECT_EQ(r.name, c.name) << osBytesFromText(c.key);
    EXPECT_EQ(r.index, c.index) << osBytesFromText(c.key);
  }
}

TEST(LibgdxAtlas, PageThenRegionsWithOffsetsFromTheBottomIndexAndFlip) {
  AtlasEntry trimmed = entry(u"hero_2.png", 8, 4, 12, 10);
  trimmed.trimmed = true;
  trimmed.trimX = 3;
  trimmed.trimY = 2;
  trimmed.pageW = 20;
  trimmed.pageH = 16;
  trimmed.flipX = true;
  const std::vector<AtlasEntry> entries = {entry(u"sub/a.png", 0, 0, 5, 6), trimmed,
                                           entry(u"sub/a.gif", 5, 0, 5, 6),
                                           entry(u"odd: name.png", 0, 6, 2, 2)};
  std::vector<Text> warnings;
  // The vertical offset counts from the bottom of the page: 16 - 2 - 10 = 4. The second "sub/a"
  // keeps its extension, since the first has taken the short name. Offsets, index and flip appear
  // only for the region that has them.
  EXPECT_EQ(libgdxAtlas(entries, {u"../img/sheet.png", 64, 32, true}, &warnings),
            "../img/sheet.png\n"
            "size:64,32\nformat:RGBA8888\nfilter:Nearest,Nearest\nrepeat:none\n"
            "sub/a\nbounds:0,0,5,6\n"
            "hero\nbounds:8,4,12,10\noffsets:3,4,20,16\nindex:2\nflip:true,false\n"
            "sub/a.gif\nbounds:5,0,5,6\n");
  // Stops the test here on a wrong count, before warnings[0] is read from a list that may be
  // empty.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            u"Warning: odd: name.png cannot be named in a libGDX atlas, left out of it\n");
}

TEST(CssSprites, OneClassPerFrameWhoseBoxIsItsPage) {
  // A leading digit or hyphen gets an underscore in front, and characters such as spaces, slashes
  // and brackets each become a hyphen.
  EXPECT_EQ(cssClassName(u"sub/hero.png"), u"sub-hero");
  EXPECT_EQ(cssClassName(u"1st (copy).png"), u"_1st--copy-");
  EXPECT_EQ(cssClassName(u"-x"), u"_-x");
  EXPECT_EQ(cssClassName(u"caf\u00e9.png"), u"caf\u00e9");
  AtlasEntry flipped = entry(u"hero.png", 8, 4, 12, 10);
  flipped.trimX = 3;
  flipped.trimY = 2;
  flipped.pageW = 20;
  flipped.pageH = 16;
  flipped.flipY = true;
  const std::vector<AtlasEntry> entries = {flipped, entry(u"hero.gif", 0, 0, 4, 4),
                                           entry(u"kolamo-frame.png", 4, 0, 2, 2)};
  const std::string css = cssSprites(entries, {u"my \"sheet\".png", 64, 32, true});
  EXPECT_NE(css.find("  background-image: url(\"my \\\"sheet\\\".png\");\n"), std::string::npos)
      << css;
  // The padding restores the trimmed border: right 20 - 3 - 12 = 5, bottom 16 - 2 - 10 = 4. It is
  // expected although `trimmed` was never set on this entry.
  EXPECT_NE(css.find(".hero { width: 12px; height: 10px; padding: 2px 5px 4px 3px; "
                     "background-position: -8px -4px; transform: scale(1, -1); }\n"),
            std::string::npos)
      << css;
  EXPECT_NE(css.find(".hero-2 { width: 4px; height: 4px; padding: 0px 0px 0px 0px; "
                     "background-position: 0px 0px; }\n"),
            std::string::npos)
      << css;
  // Numbered although no other entry here shares its name.
  EXPECT_NE(css.find(".kolamo-frame-2 {"), std::string::npos) << css;
}

TEST(AtlasArrayJson, TheHashsFieldsInAListUnderFilename) {
  const std::vector<AtlasEntry> entries = {entry(u"a.png", 1, 2, 3, 4)};
  // The version comes from the build's macro, so a new version number does not break the
  // comparison.
  EXPECT_EQ(atlasArrayJson(entries, {u"s.png", 8, 8, false}),
            "{\n  \"frames\": [\n"
            "    {\"filename\": \"a.png\", \"frame\": {\"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4}, "
            "\"rotated\": false, \"trimmed\": false, \"spriteSourceSize\": {\"x\": 0, \"y\": 0, "
            "\"w\": 3, \"h\": 4}, \"sourceSize\": {\"w\": 3, \"h\": 4}}\n  ],\n"
            "  \"meta\": {\"app\": \"kolamo\", \"version\": \"" KOLAMO_VERSION
            "\", \"image\": \"s.png\", \"format\": \"RGB888\", \"size\": {\"w\": 8, \"h\": 8}, "
            "\"scale\": \"1\"}\n}\n");
}

}  // namespace
}  // namespace kolamo
