/*
 * Pins the exact text and names produced for sprite atlases, mostly through tables of inputs and
 * expected results. The literal tests fix how a path or key is escaped in JSON, and the key and
 * image path tests fix what is written for a frame and for its sheet. The atlas tests then compare
 * whole documents, for a single sheet and for several pages, including mirrored frames and offsets
 * taken from PNG chunks. Because the comparisons are character for character, a change of spacing
 * or field order in the writers has to be repeated here.
 */
#include "app/sheet_atlas.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "app/png_output.h"
#include "app/run_outputs.h"

namespace kolamo {
namespace {

TEST(JsonPathLiteral, EscapesWhatJsonAndUtf8CannotHold) {
  struct Case {
    Text path;
    std::string literal;
  };
  // The literal with \x1f is split before the d because a hex escape takes in every hex digit that
  // follows: unsplit, it would mean 0x1FD. The last case shows that text which already looks like
  // a reference passes through a path unchanged.
  const std::vector<Case> cases = {
      {u"sprites/a.png", "\"sprites/a.png\""},
      {u"C:\\pics\\a \"b\".png", "\"C:\\\\pics\\\\a \\\"b\\\".png\""},
      {u"a\tb\nc\x1f"
       u"d",
       "\"a\\u0009b\\u000Ac\\u001Fd\""},
      {u"caf\u00e9-\u20ac.png", "\"caf\xc3\xa9-\xe2\x82\xac.png\""},
      {u"\U0001F600.png", "\"\xf0\x9f\x98\x80.png\""},
      {Text(u"x") + char16_t(0xDCE9) + u".png", "\"x&#xDCE9;.png\""},  // a raw byte 0xE9
      {Text(u"x") + char16_t(0xD800) + u".png", "\"x&#xD800;.png\""},  // a lone high surrogate
      {u"&#x20AC;|/", "\"&#x20AC;|/\""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonPathLiteral(c.path), c.literal);
}

// Keys must stay distinct, so an ampersand that begins "&#x" is itself written as &#x0026;.
// Otherwise a file really named x&#xDCE9;.png would get the same key as one whose name holds the
// raw unit 0xDCE9.
TEST(JsonKeyLiteral, NoNameReadsLikeAnotherNamesReference) {
  const Text rawByte = Text(u"x") + char16_t(0xDCE9) + u".png";
  EXPECT_EQ(jsonKeyLiteral(rawByte), "\"x&#xDCE9;.png\"");
  EXPECT_EQ(jsonKeyLiteral(u"x&#xDCE9;.png"), "\"x&#x0026;#xDCE9;.png\"");
  EXPECT_EQ(jsonKeyLiteral(u"black&white &#.png"), "\"black&white &#.png\"");
  // Only the ampersand directly before "#x" is replaced; the one in front of it stays.
  EXPECT_EQ(jsonKeyLiteral(u"&&#x"), "\"&&#x0026;#x\"");
  EXPECT_EQ(jsonKeyLiteral(u"\"q\".png"), "\"\\\"q\\\".png\"");
  // The sheet's own name is a path to load, not a key: it stays as it is.
  EXPECT_EQ(jsonPathLiteral(u"x&#xDCE9;.png"), "\"x&#xDCE9;.png\"");
}

// Ends just before the image name, so that each test can add its own. The version comes from the
// macro, and the expected text follows it when it changes.
const std::string kMeta =
    "  \"meta\": {\"app\": \"kolamo\", \"version\": \"" KOLAMO_VERSION "\", \"image\": ";

TEST(AtlasJson, OneFramePerPathAndTheMeta) {
  // The second frame has negative sizes, which mean mirrored: it is written as 3 by 4 with flipX
  // and flipY. Its offset is counted from the mirrored side of the 30 by 40 page: 30 - 7 - 3 = 20
  // and 40 - 8 - 4 = 28.
  const std::vector<AtlasFrame> frames = {
      {u"sprites/a.png", 1, 2, 3, 4, {}, 8},
      {u"sprites/b.png", 5, 6, -3, -4, {7, 8, 30, 40, true, true}, 8},
      {u"sprites/a.png", 9, 9, 9, 9, {}, 8},  // placed again: the first placement names it
  };
  EXPECT_EQ(
      atlasJson(frames, {u"../sheet.png", 64, 32, true}),
      "{\n  \"frames\": {\n"
      "    \"a.png\": {\"frame\": {\"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4}, \"rotated\": false, "
      "\"trimmed\": false, \"spriteSourceSize\": {\"x\": 0, \"y\": 0, \"w\": 3, \"h\": 4}, "
      "\"sourceSize\": {\"w\": 3, \"h\": 4}},\n"
      "    \"b.png\": {\"frame\": {\"x\": 5, \"y\": 6, \"w\": 3, \"h\": 4}, \"rotated\": false, "
      "\"trimmed\": true, \"spriteSourceSize\": {\"x\": 20, \"y\": 28, \"w\": 3, \"h\": 4}, "
      "\"sourceSize\": {\"w\": 30, \"h\": 40}, \"flipX\": true, \"flipY\": true}\n"
      "  },\n" +
          kMeta +
          "\"../sheet.png\", \"format\": \"RGBA8888\", "
          "\"size\": {\"w\": 64, \"h\": 32}, \"scale\": \"1\"}\n}\n");
  // Without frames the object closes on the same line. The false flag selects RGB888 where the
  // true one above gave RGBA8888.
  EXPECT_EQ(atlasJson({}, {u"s.bmp", 1, 1, false}),
            "{\n  \"frames\": {},\n" + kMeta +
                "\"s.bmp\", \"format\": \"RGB888\", \"size\": {\"w\": 1, \"h\": 1}, "
                "\"scale\": \"1\"}\n}\n");
}

// The offset and page a frame is written with, for a 3x4 picture placed with w and h (negative:
// mirrored), and the warning lines of the values left out.
TEST(AtlasJson, ChunkValuesThatCannotDescribeThePictureAreLeftOut) {
  struct Case {
    PngOffsets offsets;
    int32_t w, h;
    std::string page;  // "x,y page WxH trimmed"
    std::vector<std::string> warnings;
  };
  // An offset without a page: the first flag marks the offset as present, the second the page as
  // absent. Unit 0 stands for pixels; the cases below show other units being refused.
  auto offs = [](int32_t x, int32_t y, uint8_t unit = 0) {
    PngOffsets o{x, y, 0, 0, true, false};
    o.offsUnit = unit;
    return o;
  };
  auto both = [](int32_t x, int32_t y, int32_t pw, int32_t ph, uint8_t offsUnit = 0,
                 uint8_t vpagUnit = 0) {
    PngOffsets o{x, y, pw, ph, true, true};
    o.offsUnit = offsUnit;
    o.vpagUnit = vpagUnit;
    return o;
  };
  // A page without an offset still trims the picture. Mirrored in x, the 3 wide picture moves to
  // 10 - 0 - 3 = 7.
  PngOffsets pageOnly{0, 0, 10, 4, false, true};
  const std::string offsOut = "Warning: oFFs offset ";
  // An offset is kept if it is not negative and the picture ends within the page: 2,5 fails on a
  // 10x8 page because 5 + 4 = 9 is more than 8. Without a usable page the picture's own 3x4 serves
  // as the page. Mirroring is applied after this check, so a rejected 8,2 counts as 0 and,
  // mirrored in x, comes out as 10 - 0 - 3 = 7. The two chunks are judged separately: a bad offset
  // unit leaves the page in force.
  const std::vector<Case> cases = {
      {{}, 3, 4, "0,0 page 3x4 false", {}},
      {pageOnly, 3, 4, "0,0 page 10x4 true", {}},
      {pageOnly, -3, 4, "7,0 page 10x4 true", {}},
      {both(0, 0, 3, 4), 3, 4, "0,0 page 3x4 false", {}},
      {both(2, 1, 10, 8), 3, 4, "2,1 page 10x8 true", {}},
      {both(2, 1, 10, 8), -3, 4, "5,1 page 10x8 true", {}},
      {both(2, 1, 10, 8), 3, -4, "2,3 page 10x8 true", {}},
      {both(2, 1, 10, 8), -3, -4, "5,3 page 10x8 true", {}},
      {both(7, 4, 10, 8), -3, -4, "0,0 page 10x8 true", {}},  // flush with the far corner
      {offs(0, 0), 3, 4, "0,0 page 3x4 false", {}},
      {offs(1, 0),
       3,
       4,
       "0,0 page 3x4 false",
       {offsOut + "1,0 of a.png puts its 3x4 picture outside the 3x4 page, left out of the "
                  "atlas\n"}},
      {both(-1, 2, 10, 8),
       3,
       4,
       "0,0 page 10x8 true",
       {offsOut + "-1,2 of a.png puts its 3x4 picture outside the 10x8 page, left out of the "
                  "atlas\n"}},
      {both(8, 2, 10, 8),
       -3,
       4,
       "7,0 page 10x8 true",
       {offsOut + "8,2 of a.png puts its 3x4 picture outside the 10x8 page, left out of the "
                  "atlas\n"}},
      {both(2, 5, 10, 8),
       3,
       4,
       "0,0 page 10x8 true",
       {offsOut + "2,5 of a.png puts its 3x4 picture outside the 10x8 page, left out of the "
                  "atlas\n"}},
      {both(2, 1, 10, 8, 1),
       3,
       4,
       "0,0 page 10x8 true",
       {"Warning: oFFs chunk of a.png is not in pixels, left out of the atlas\n"}},
      {both(2, 1, 10, 8, kUnknownUnit),
       3,
       4,
       "0,0 page 10x8 true",
       {"Warning: oFFs chunk of a.png is not in pixels, left out of the atlas\n"}},
      {both(0, 0, 10, 8, 0, 1),
       3,
       4,
       "0,0 page 3x4 false",
       {"Warning: vpAg chunk of a.png is not in pixels, left out of the atlas\n"}},
      {both(0, 0, 0, 0),
       3,
       4,
       "0,0 page 3x4 false",
       {"Warning: vpAg page 0x0 of a.png cannot hold its 3x4 picture, left out of the atlas\n"}},
      {both(0, 0, -10, 8),
       3,
       4,
       "0,0 page 3x4 false",
       {"Warning: vpAg page -10x8 of a.png cannot hold its 3x4 picture, left out of the "
        "atlas\n"}},
      {both(0, 0, 2, 8),
       -3,
       4,
       "0,0 page 3x4 false",
       {"Warning: vpAg page 2x8 of a.png cannot hold its 3x4 picture, left out of the atlas\n"}},
      // Both left out: the offset is then measured against the frame itself.
      {both(5, 5, 3, 3),
       3,
       4,
       "0,0 page 3x4 false",
       {"Warning: vpAg page 3x3 of a.png cannot hold its 3x4 picture, left out of the atlas\n",
        offsOut + "5,5 of a.png puts its 3x4 picture outside the 3x4 page, left out of the "
                  "atlas\n"}},
  };
  // Captures the trimmed flag, the offset and the source size, in that order. Minus signs are
  // accepted so that a wrong negative value shows up in the comparison instead of as a failed
  // match.
  const std::string kReadPage =
      "\"trimmed\": (\\w+), \"spriteSourceSize\": \\{\"x\": (-?\\d+), \"y\": (-?\\d+), \"w\": "
      "\\d+, \"h\": \\d+\\}, \"sourceSize\": \\{\"w\": (-?\\d+), \"h\": (-?\\d+)\\}";
  for (const Case& c : cases) {
    std::vector<Text> warnings;
    // The warnings argument is optional, as the calls in the test above show.
    const std::string json = atlasJson(
        std::vector<AtlasFrame>{{u"a.png", 0, 0, c.w, c.h, c.offsets}}, {u"s", 1, 1}, &warnings);
    // The match refers into json, so json has to be a named string that outlives it.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(json, m, std::regex(kReadPage))) << json;
    // Puts the captures in the order of the table's page text, where the trimmed flag comes last.
    EXPECT_EQ(
        m[2].str() + "," + m[3].str() + " page " + m[4].str() + "x" + m[5].str() + " " + m[1].str(),
        c.page)
        << json;
    std::vector<std::string> lines;
    for (const Text& w : warnings) lines.push_back(osBytesFromText(w));
    EXPECT_EQ(lines, c.warnings) << json;
  }
}

// The second number of each frame is the index where its key starts, past any doubled separator:
// in "sprites//c.png" the c is at 9. With a backslash as separator, those left in the key become
// slashes. In the last case a.png~2 is already a real name, so the duplicate before it becomes
// a.png~3 and the next one a.png~4, which requires looking at later names before numbering.
TEST(FrameKeys, ThePathBelowTheScannedFolderMadeUnique) {
  struct Case {
    std::vector<AtlasFrame> frames;
    char16_t separator;
    std::vector<Text> keys;
  };
  auto frame = [](TextView path, size_t keyStart) {
    return AtlasFrame{Text(path), 0, 0, 1, 1, {}, keyStart};
  };
  const std::vector<Case> cases = {
      // sprites, sprites/, ./sprites, an absolute folder and C:\art\ on Windows: the same keys.
      {{frame(u"sprites/a/b.png", 8), frame(u"sprites//c.png", 9)}, u'/', {u"a/b.png", u"c.png"}},
      {{frame(u"./sprites/a/b.png", 10), frame(u"/home/me/sprites/c.png", 17)},
       u'/',
       {u"a/b.png", u"c.png"}},
      {{frame(u"C:\\art\\\\a\\b.png", 8), frame(u"art/\\c.png", 5)}, u'\\', {u"a/b.png", u"c.png"}},
      // A backslash in a POSIX name is part of the name.
      {{frame(u"s/a\\b.png", 2)}, u'/', {u"a\\b.png"}},
      // No folder recorded: the whole path.
      {{frame(u"s/a.png", 0)}, u'/', {u"s/a.png"}},
      // The same name below two folders: the later ones numbered, past the names that exist.
      {{frame(u"one/a.png", 4), frame(u"two/a.png", 4), frame(u"two/a.png~2", 4),
        frame(u"three/a.png", 6)},
       u'/',
       {u"a.png", u"a.png~3", u"a.png~2", u"a.png~4"}},
  };
  for (const Case& c : cases) {
    std::vector<const AtlasFrame*> frames;
    // The pointers refer to the table's own frames, which outlive the call. The keys come back in
    // the order of the frames.
    for (const AtlasFrame& f : c.frames) frames.push_back(&f);
    EXPECT_EQ(frameKeys(frames, c.separator), c.keys);
  }
}

// Shared leading folders are dropped, each atlas folder left over becomes "..", and the rest of
// the image path follows: from /w/a/b to /w/c/d takes two steps up and then c/d. Empty, "." and
// "x/.." parts are resolved first.
TEST(ImagePathFrom, TheSheetSeenFromTheAtlasFolder) {
  struct Case {
    Text atlas, image;
    char16_t separator;
    Text expected;
  };
  // With the backslash separator, folders compare without regard to case, both kinds of slash
  // separate, and the result uses forward slashes. On another drive no relative path exists, so
  // the full path is kept. With the slash separator a backslash remains part of the name.
  const std::vector<Case> cases = {
      {u"/w/sheet.json", u"/w/sheet.png", u'/', u"sheet.png"},
      {u"/w/./out//sheet.json", u"/w/sheet.png", u'/', u"../sheet.png"},
      {u"/w/a/b/sheet.json", u"/w/c/d/sheet.png", u'/', u"../../c/d/sheet.png"},
      {u"/w/sheet.json", u"/w/img/x/../sheet.png", u'/', u"img/sheet.png"},
      {u"/sheet.json", u"/w/s.png", u'/', u"w/s.png"},
      {u"/w/sheet.json", u"/w/back\\slash.png", u'/', u"back\\slash.png"},
      {u"/w/w/sheet.json", u"/w/sheet.png", u'/', u"../sheet.png"},
      {u"C:\\games\\data\\sheet.json", u"C:\\games\\sheet.png", u'\\', u"../sheet.png"},
      {u"C:\\Games\\sheet.json", u"c:\\games\\art/sheet.png", u'\\', u"art/sheet.png"},
      {u"D:\\sheet.json", u"C:\\games\\sheet.png", u'\\', u"C:/games/sheet.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imagePathFrom(c.atlas, c.image, c.separator), c.expected)
        << osBytesFromText(c.atlas) << " " << osBytesFromText(c.image);
  }
}

TEST(HasPngName, EndsInPngInAnyCase) {
  for (const char16_t* yes : {u"a.png", u"A.PNG", u"dir/x.Png", u".png"}) {
    // The names are plain ASCII, so narrowing each unit to a char keeps them readable in a failure
    // message.
    EXPECT_TRUE(hasPngName(yes)) << std::string(yes, yes + std::char_traits<char16_t>::length(yes));
  }
  // Covers a missing dot, an extension that is not at the end, and names shorter than the four
  // characters of ".png", the empty one included.
  for (const char16_t* no : {u"a.bmp", u"apng", u"a.png.bmp", u"png", u"a.pn", u""}) {
    EXPECT_FALSE(hasPngName(no));
  }
}

}  // namespace
}  // namespace kolamo

namespace kolamo {
namespace {

// The number goes before the last dot of the last component, so sheet.tar.png becomes
// sheet.tar-3.png. Both kinds of slash end a folder here, whatever the system, as no separator is
// passed in. Pages count from 0.
TEST(PagePath, NumbersTheLastComponentBeforeItsExtension) {
  struct Case {
    Text path;
    int32_t page;
    Text numbered;
  };
  const std::vector<Case> cases = {
      {u"sheet.png", 0, u"sheet-0.png"},
      {u"out/sheet.png", 12, u"out/sheet-12.png"},
      {u"C:\\a.b\\sheet.bmp", 1, u"C:\\a.b\\sheet-1.bmp"},  // a dot in a folder is no extension
      {u"a.b/sheet", 2, u"a.b/sheet-2"},
      {u"sheet.tar.png", 3, u"sheet.tar-3.png"},
      {u"out/.sheet", 4, u"out/.sheet-4"},  // a leading dot begins the name
  };
  for (const Case& c : cases) EXPECT_EQ(pagePath(c.path, c.page), c.numbered) << c.page;
  // The extension is replaced, or added where the last component has none; the dot in data.d does
  // not count as one.
  EXPECT_EQ(multiAtlasPath(u"data/sheet.css"), u"data/sheet.json");
  EXPECT_EQ(multiAtlasPath(u"data.d/sheet"), u"data.d/sheet.json");
}

// The multi-atlas keeps every page's frames under one texture: a name that two pages hold (the
// same file name below two folders) is numbered on the later page.
TEST(MultiAtlasJson, ListsThePagesAndKeepsEveryKeyApart) {
  // The values after the name are the place and size on the sheet, then the offset in the source
  // picture and the source size. The flag at the end of b marks it as trimmed: a 4x4 part at 1,1
  // of a 6x6 picture.
  AtlasEntry a{u"a.png", 0, 0, 2, 3, 0, 0, 2, 3};
  AtlasEntry b{u"b.png", 2, 0, 4, 4, 1, 1, 6, 6, true};
  // The same entry a is on the first two pages to force a clash of names, and the last page is
  // empty.
  const std::vector<AtlasPage> pages = {{u"s-0.png", 8, 8, false, {a, b}},
                                        {u"s-1.png", 8, 4, true, {a}},
                                        {u"s-2.png", 8, 8, false, {}}};
  const std::string json = multiAtlasJson(pages);
  // Numbering runs across pages, so the second a.png becomes a.png~2 although it is alone on its
  // page. The page without frames is still listed, with an empty array, so that the textures match
  // the page files. Unlike in the single atlas, frames are an array with a filename field and
  // scale is a number rather than a string.
  EXPECT_EQ(
      json,
      "{\n  \"textures\": [\n"
      "    {\"image\": \"s-0.png\", \"format\": \"RGB888\", \"size\": {\"w\": 8, \"h\": 8}, "
      "\"scale\": 1, \"frames\": [\n"
      "      {\"filename\": \"a.png\", \"frame\": {\"x\": 0, \"y\": 0, \"w\": 2, \"h\": 3}, "
      "\"rotated\": false, \"trimmed\": false, \"spriteSourceSize\": {\"x\": 0, \"y\": 0, "
      "\"w\": 2, \"h\": 3}, \"sourceSize\": {\"w\": 2, \"h\": 3}},\n"
      "      {\"filename\": \"b.png\", \"frame\": {\"x\": 2, \"y\": 0, \"w\": 4, \"h\": 4}, "
      "\"rotated\": false, \"trimmed\": true, \"spriteSourceSize\": {\"x\": 1, \"y\": 1, "
      "\"w\": 4, \"h\": 4}, \"sourceSize\": {\"w\": 6, \"h\": 6}}\n"
      "    ]},\n"
      "    {\"image\": \"s-1.png\", \"format\": \"RGBA8888\", \"size\": {\"w\": 8, \"h\": 4}, "
      "\"scale\": 1, \"frames\": [\n"
      "      {\"filename\": \"a.png~2\", \"frame\": {\"x\": 0, \"y\": 0, \"w\": 2, \"h\": 3}, "
      "\"rotated\": false, \"trimmed\": false, \"spriteSourceSize\": {\"x\": 0, \"y\": 0, "
      "\"w\": 2, \"h\": 3}, \"sourceSize\": {\"w\": 2, \"h\": 3}}\n"
      "    ]},\n"
      "    {\"image\": \"s-2.png\", \"format\": \"RGB888\", \"size\": {\"w\": 8, \"h\": 8}, "
      "\"scale\": 1, \"frames\": []}\n"
      "  ],\n"
      "  \"meta\": {\"app\": \"kolamo\", \"version\": \"" KOLAMO_VERSION "\"}\n}\n");
}

}  // namespace
}  // namespace kolamo
