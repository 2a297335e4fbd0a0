/*
 * Checks how log text is formatted and how it is turned into bytes for the system. formatText
 * fills conversions in a UTF-16 format from typed arguments, and osBytesFromText turns the result
 * into bytes, which the tests also use to compare and print texts. Integer output is held against
 * snprintf over a wide spread of values.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"

namespace kolamo {
namespace {

TEST(FormatText, ConversionsAndTheTextAroundThem) {
  struct Case {
    TextView format;
    std::vector<FmtArg> args;
    TextView expected;
  };
  // The argument's own type decides as well as the letter: %d cuts 3.9 to 3 and -3.9 to -3, and %f
  // writes the integer 2 as 2.000000. A conversion without an argument left stays as written,
  // while %x uses up its argument and writes nothing.
  const std::vector<Case> cases{
      {u"--- found rect (%d): %d,%d %dx%d\n",
       {7, 4000, 0, 96, 17},
       u"--- found rect (7): 4000,0 96x17\n"},
      {u"%d|%d|%d", {0, -1, -2147483647 - 1}, u"0|-1|-2147483648"},
      {u"%d %d",
       {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()},
       u"-9223372036854775808 9223372036854775807"},
      {u"[%d][%d]", {3.9, -3.9}, u"[3][-3]"},
      {u"%f and %f", {1.5, 2}, u"1.500000 and 2.000000"},
      {u"100%% of %s, %S", {u"\u00e9t\u00e9", "ascii"}, u"100% of \u00e9t\u00e9, ascii"},
      {u"%d %d left over", {5}, u"5 %d left over"},
      {u"ends in %", {}, u"ends in %"},
      {u"%x is nothing for a number", {12}, u" is nothing for a number"},
      {u"no conversion at all", {}, u"no conversion at all"},
      {u"", {}, u""},
  };
  for (const Case& c : cases) {
    // An initializer_list cannot be built from a vector: format through the same pieces.
    Text got;
    // A case may have up to three arguments or exactly five: the default branch reads c.args[4],
    // so a case with four needs a branch of its own.
    switch (c.args.size()) {
      case 0:
        got = formatText(c.format);
        break;
      case 1:
        got = formatText(c.format, {c.args[0]});
        break;
      case 2:
        got = formatText(c.format, {c.args[0], c.args[1]});
        break;
      case 3:
        got = formatText(c.format, {c.args[0], c.args[1], c.args[2]});
        break;
      default:
        got = formatText(c.format, {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]});
    }
    EXPECT_EQ(osBytesFromText(got), osBytesFromText(c.expected)) << osBytesFromText(c.format);
  }
}

TEST(FormatText, IntegersAsTheCLibraryWritesThem) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 gen(99);
  std::vector<long long> values{0, 1, -1, 9, 10, -10, 99, 100, 32767, -32768, 1000000};
  for (int i = 0; i < 2000; ++i) {
    const auto v = static_cast<long long>(gen());
    // Shifting by 0 to 62 bits spreads the values over all lengths; unshifted 64-bit values would
    // nearly all have 18 or 19 digits. The sign is kept.
    values.push_back(v >> (i % 63));
  }
  for (const long long v : values) {
    // The longest value has 20 characters with its sign, so with the two brackets and the final
    // zero 23 of the 32 bytes are used.
    char buf[32];
    std::snprintf(buf, sizeof buf, "<%lld>", v);
    EXPECT_EQ(osBytesFromText(formatText(u"<%d>", {v})), buf);
  }
}

TEST(OsBytesFromText, AsciiThenOtherUnits) {
  EXPECT_EQ(osBytesFromText(u"plain text\n"), "plain text\n");
  EXPECT_EQ(osBytesFromText(u"caf\u00e9 \u20ac"), "caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(osBytesFromText(u"\U0001F600x"), "\xf0\x9f\x98\x80x");
  // A lone unit 0xDCFF stands for the raw byte 0xff, so bytes that are not UTF-8 can pass through
  // text and come out unchanged. The array ends in 0 because it is read as a terminated string.
  const char16_t kept[] = {u'a', 0xDCFF, u'b', 0};
  // The literal is split because "\xffb" would be read as one hexadecimal escape that includes the
  // b.
  EXPECT_EQ(osBytesFromText(kept),
            "a\xff"
            "b");
  EXPECT_EQ(osBytesFromText(u""), "");
}

}  // namespace
}  // namespace kolamo
