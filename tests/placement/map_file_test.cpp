#include "placement/map_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/fake_platform.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

using testing::TempDir;

// A bar inside the path is written as it is, so a reader has to count the eight numeric fields
// from the right end of the line.
TEST(MapLineBytes, NineFieldsJoinedByBarsWithCrLf) {
  PngOffsets offsets;
  offsets.virtualWidth = 48;
  offsets.virtualHeight = 48;
  offsets.offsetX = 8;
  offsets.offsetY = -8;
  EXPECT_EQ(mapLineBytes(u"sprites/a|b.png", 96, 48, -32, 32, offsets),
            "sprites/a|b.png|96|48|-32|32|48|48|8|-8\r\n");
  EXPECT_EQ(mapLineBytes(u"x.jpg", 0, 0, 1, 1, PngOffsets{}), "x.jpg|0|0|1|1|0|0|0|0\r\n");
  // The initialiser takes the two offsets first, while the line prints the virtual size first.
  // INT32_MIN therefore lands in the eighth field, behind -1 and 0.
  const PngOffsets extremes{INT32_MIN, INT32_MAX, -1, 0, true, true};
  EXPECT_EQ(mapLineBytes(u"", -2147483647 - 1, 2147483647, 0, 0, extremes),
            "|-2147483648|2147483647|0|0|-1|0|-2147483648|2147483647\r\n");
}

TEST(MapLineBytes, PathCharactersBecomeOneByteOrAReference) {
  struct Case {
    Text path;
    std::string bytes;
  };
  const Case cases[] = {
      {u"a&b", "a&b"},                                // "&" stays a raw byte
      {u"caf\u00e9\u00ff\u0080", "caf\xe9\xff\x80"},  // Latin-1 range: one byte each
      {u"\u0100", "&#x0100;"},                        // first character beyond one byte
      {u"\u20ac.png", "&#x20AC;.png"},
      {u"\U0001F600", "&#x1F600;"},  // a surrogate pair is one reference
      // raw OS bytes are references, apart from the Latin-1 characters of the same value
      {Text{u'a', char16_t(0xDC80), char16_t(0xDCFF), u'\u00ff'}, "a&#xDC80;&#xDCFF;\xff"},
      {u"&#x20AC;.png", "&#x0026;#x20AC;.png"},  // a name that holds a reference's text
      {u"&#x0026;&#", "&#x0026;#x0026;&#"},
      {u"a&#b&x", "a&#b&x"},
      {Text{char16_t(0xD800), u'x'}, "&#xD800;x"},  // other lone surrogates: their own value
      {Text{char16_t(0xDC7F)}, "&#xDC7F;"},
      {Text{u'\0', u'z'}, std::string("\0z", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapLineBytes(c.path, 1, 2, 3, 4, PngOffsets{}), c.bytes + "|1|2|3|4|0|0|0|0\r\n");
  }
}

TEST(AppendMapLine, AppendsOneLinePerCallAndKeepsEarlierLines) {
  std::string lines = "earlier\r\n";
  appendMapLine(lines, u"sheet.map", u"a.png", 1, 2, 3, 4, PngOffsets{});
  appendMapLine(lines, u"sheet.map", u"b.png", 5, 6, -7, -8, PngOffsets{9, 10, 11, 12, true, true});
  EXPECT_EQ(lines, "earlier\r\na.png|1|2|3|4|0|0|0|0\r\nb.png|5|6|-7|-8|11|12|9|10\r\n");
}

TEST(AppendMapLine, NothingWithoutAMapPath) {
  std::string lines;
  appendMapLine(lines, Text(), u"a.png", 1, 2, 3, 4, PngOffsets{});
  EXPECT_EQ(lines, "");
}

}  // namespace
}  // namespace kolamo
