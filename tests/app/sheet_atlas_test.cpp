/*
 * Checks the text side of sprite sheets: the JSON that lists where each picture was placed, and
 * the small file name helpers used with it. Each path becomes an escaped literal that serves as
 * the key of its frame, and the trim data come from the frame's PngOffsets. The comparisons are on
 * literal text, so key order and spacing are fixed by them as well.
 */
#include "app/sheet_atlas.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/png_output.h"

namespace kolamo {
namespace {

TEST(JsonPathLiteral, EscapesWhatJsonAndUtf8CannotHold) {
  struct Case {
    Text path;
    std::string literal;
  };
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

TEST(AtlasJson, OneFramePerPathAndTheMeta) {
  // Negative sizes mean a mirrored picture: -3 and -4 come out as 3 and 4 with flipX and flipY
  // added. The 7, -8 and 30, 40 become the source position and source size; without such values
  // the source size is the frame's own.
  const std::vector<AtlasFrame> frames = {
      {u"a.png", 1, 2, 3, 4, {}},
      {u"b.png", 5, 6, -3, -4, {7, -8, 30, 40, true, true}},
      {u"a.png", 9, 9, 9, 9, {}},  // placed again: the first placement names it
  };
  EXPECT_EQ(
      atlasJson(frames, {u"sheet.png", 64, 32, true}),
      "{\n  \"frames\": {\n"
      "    \"a.png\": {\"frame\": {\"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4}, \"rotated\": false, "
      "\"trimmed\": false, \"spriteSourceSize\": {\"x\": 0, \"y\": 0, \"w\": 3, \"h\": 4}, "
      "\"sourceSize\": {\"w\": 3, \"h\": 4}},\n"
      "    \"b.png\": {\"frame\": {\"x\": 5, \"y\": 6, \"w\": 3, \"h\": 4}, \"rotated\": false, "
      "\"trimmed\": true, \"spriteSourceSize\": {\"x\": 7, \"y\": -8, \"w\": 3, \"h\": 4}, "
      "\"sourceSize\": {\"w\": 30, \"h\": 40}, \"flipX\": true, \"flipY\": true}\n"
      "  },\n"
      "  \"meta\": {\"app\": \"kolamo\", \"image\": \"sheet.png\", \"format\": \"RGBA8888\", "
      "\"size\": {\"w\": 64, \"h\": 32}, \"scale\": \"1\"}\n}\n");
  EXPECT_EQ(atlasJson({}, {u"s.bmp", 1, 1, false}),
            "{\n  \"frames\": {},\n  \"meta\": {\"app\": \"kolamo\", \"image\": \"s.bmp\", "
            "\"format\": \"RGB888\", \"size\": {\"w\": 1, \"h\": 1}, \"scale\": \"1\"}\n}\n");
}

TEST(AtlasJson, AChunkValueAloneMakesTheFrameTrimmed) {
  // The two flags tell which values are present: with just the offset, the source size stays 3 x
  // 4; with just the page, 10 x 4 is taken.
  PngOffsets offsOnly{2, 0, 0, 0, true, false};
  PngOffsets pageOnly{0, 0, 10, 4, false, true};
  PngOffsets pageOfItsOwnSize{0, 0, 3, 4, true, true};
  const std::string a =
      atlasJson(std::vector<AtlasFrame>{{u"a", 0, 0, 3, 4, offsOnly}}, {u"s", 1, 1});
  EXPECT_NE(a.find("\"trimmed\": true, \"spriteSourceSize\": {\"x\": 2, \"y\": 0, \"w\": 3, "
                   "\"h\": 4}, \"sourceSize\": {\"w\": 3, \"h\": 4}"),
            std::string::npos)
      << a;
  const std::string b =
      atlasJson(std::vector<AtlasFrame>{{u"a", 0, 0, 3, 4, pageOnly}}, {u"s", 1, 1});
  EXPECT_NE(b.find("\"trimmed\": true, \"spriteSourceSize\": {\"x\": 0, \"y\": 0, \"w\": 3, "
                   "\"h\": 4}, \"sourceSize\": {\"w\": 10, \"h\": 4}"),
            std::string::npos)
      << b;
  const std::string c =
      atlasJson(std::vector<AtlasFrame>{{u"a", 0, 0, 3, 4, pageOfItsOwnSize}}, {u"s", 1, 1});
  // Both values are present, but a zero offset and a page equal to the frame mean nothing was cut
  // away.
  EXPECT_NE(c.find("\"trimmed\": false"), std::string::npos) << c;
}

TEST(FileNameOf, IsTheLastComponent) {
  EXPECT_EQ(fileNameOf(u"out/sheet.png"), u"sheet.png");
  EXPECT_EQ(fileNameOf(u"C:\\games\\sheet.png"), u"sheet.png");
  EXPECT_EQ(fileNameOf(u"sheet.png"), u"sheet.png");
}

TEST(HasPngName, EndsInPngInAnyCase) {
  for (const char16_t* yes : {u"a.png", u"A.PNG", u"dir/x.Png", u".png"}) {
    EXPECT_TRUE(hasPngName(yes)) << std::string(yes, yes + std::char_traits<char16_t>::length(yes));
  }
  // The dot is part of the ending, so apng and png are refused while .png by itself passes.
  for (const char16_t* no : {u"a.bmp", u"apng", u"a.png.bmp", u"png", u"a.pn", u""}) {
    EXPECT_FALSE(hasPngName(no));
  }
}

}  // namespace
}  // namespace kolamo
