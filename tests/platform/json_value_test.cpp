#include "platform/json_value.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kolamo {
namespace {

TEST(JsonValue, ReadsWhatSwayAnswers) {
  const std::optional<JsonValue> v = parseJson(
      R"([{"name": "HEADLESS-1", "active": true, "rect": {"x": -320, "y": 0, "width": 320,
      "height": 240}, "focused": false, "modes": [], "make": "caf\u00e9 \"x\" \ud83d\ude00"},
      {"success": false, "error": "Unknown\/output"}])");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->items.size(), 2u);
  const JsonValue& o = v->items[0];
  EXPECT_EQ(o.member("name")->string, "HEADLESS-1");
  EXPECT_TRUE(o.member("active")->isTrue());
  EXPECT_EQ(o.member("rect")->member("x")->number, -320);
  EXPECT_EQ(o.member("make")->string, "caf\xc3\xa9 \"x\" \xf0\x9f\x98\x80");
  EXPECT_FALSE(v->items[1].member("success")->isTrue());
  EXPECT_EQ(v->items[1].member("error")->string, "Unknown/output");
  EXPECT_EQ(o.member("missing"), nullptr);
}

// An atlas's frames are read in the order of the file, and a name given twice is kept twice so
// that a reader can tell.
TEST(JsonValue, KeepsMembersInOrderWithRepeatedNames) {
  const std::optional<JsonValue> v = parseJson(R"({"b": 1, "a": 2, "b": 3, "&#xDCE9;": 4})");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->names.size(), 4u);
  ASSERT_EQ(v->items.size(), 4u);
  const char* names[] = {"b", "a", "b", "&#xDCE9;"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v->names[i], names[i]);
    EXPECT_EQ(v->items[i].number, double(i + 1));
  }
  EXPECT_EQ(v->member("b")->number, 1);
}

TEST(JsonValue, RefusesMalformedText) {
  const char* bad[] = {"",          "[",       "[1,]",
                       "{\"a\" 1}", "[1] x",   "\"tab\there\"",
                       "nul",       "\"\\x\"", "[\"\\ud800\\u0041\"]"};
  for (const char* text : bad) EXPECT_FALSE(parseJson(text)) << text;
  EXPECT_FALSE(parseJson(std::string(100, '[') + std::string(100, ']')));
  EXPECT_TRUE(parseJson(std::string(60, '[') + std::string(60, ']')));
}

// What JSON does not allow: a plus sign, leading zeros, a point without digits on both sides,
// a number beyond a double, lone surrogates, bytes that are not UTF-8, a byte order mark.
TEST(JsonValue, RefusesWhatJsonDoesNotAllow) {
  const char* bad[] = {"+1",
                       "01",
                       "[-01]",
                       ".5",
                       "[1.]",
                       "1.e2",
                       "1e400",
                       "[-1e999]",
                       "\"\\udc00\"",
                       "\"\\ud800\"",
                       "\"\xff\"",
                       "[\"\xc3\"]",
                       "\"\xc0\xaf\"",
                       "\"\xed\xa0\x80\"",
                       "\xef\xbb\xbf[]"};
  for (const char* text : bad) EXPECT_FALSE(parseJson(text)) << text;
}

// A value may stand inside at most 64 arrays and objects, scalars and containers alike.
TEST(JsonValue, BoundsTheNestingAt64) {
  const auto nested = [](int n, const std::string& inside) {
    return std::string(size_t(n), '[') + inside + std::string(size_t(n), ']');
  };
  EXPECT_TRUE(parseJson(nested(64, "1")));
  EXPECT_TRUE(parseJson(nested(65, "")));
  EXPECT_FALSE(parseJson(nested(65, "1")));
  EXPECT_FALSE(parseJson(nested(65, "{}")));
  EXPECT_FALSE(parseJson(nested(66, "")));
  EXPECT_FALSE(parseJson(nested(100000, "")));
  EXPECT_FALSE(parseJson(std::string(100000, '[')));
}

// A number reads as the nearest double, as strtod reads its digits.
TEST(JsonValue, ReadsNumbersAsTheNearestDouble) {
  const char* numbers[] = {"0",
                           "-0",
                           "2147483647",
                           "9007199254740993",
                           "1e-5",
                           "-2.5E+3",
                           "18446744073709551616",
                           "0.1",
                           "123456789012345678901234567890"};
  for (const char* text : numbers) {
    const std::optional<JsonValue> v = parseJson(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->kind, JsonValue::Kind::number);
    EXPECT_EQ(v->number, std::strtod(text, nullptr)) << text;
  }
}

}  // namespace
}  // namespace kolamo
