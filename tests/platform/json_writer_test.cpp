/*
 * Checks the writing of JSON at two levels: a single string literal with its escapes, and a whole
 * document with its line breaks. jsonStringLiteral is compared with exact bytes and also read back
 * through parseJson, so writer and reader are held to agree. jsonText is given parsed or
 * hand-built documents, and its layout and member order are compared character by character.
 */
#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/json_value.h"

namespace kolamo {
namespace {

TEST(JsonStringLiteral, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text, literal;
  };
  const Case cases[] = {
      {"plain/a.png", "\"plain/a.png\""},
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
      {"\b\f\n\r\t", "\"\\u0008\\u000C\\u000A\\u000D\\u0009\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001F\""},
      {"\x7f caf\xc3\xa9 \xf0\x9f\x98\x80", "\"\x7f caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"&#xDCE9;", "\"&#xDCE9;\""},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
      {"cut \xc3", "\"cut \xef\xbf\xbd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonStringLiteral(c.text), c.literal) << c.text;
}

// Whatever the literal holds reads back as the text it was made from.
TEST(JsonStringLiteral, ReadsBackAsTheText) {
  std::string every;
  // Stops at 0x7f, because single bytes above it are not UTF-8 and would come back as U+FFFD.
  // Longer characters are added below as whole sequences of two, three and four bytes.
  for (int c = 1; c < 0x80; ++c) every += char(c);
  every += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  const std::optional<JsonValue> v = parseJson(jsonStringLiteral(every));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->string, every);
}

TEST(JsonText, ContainersOfContainersTakeOneLineEachItem) {
  const auto parsed = [](const char* text) { return JsonDocument::parse(text); };
  struct Case {
    const char* document;
    std::string text;
  };
  // A container whose items are all containers puts each on a line of its own; one that holds a
  // scalar stays on its line. So {"n": 1, "f": [...]} is not broken up itself, but the array f
  // inside it is, indented from the line it starts on.
  const Case cases[] = {
      {R"({})", "{}"},
      {R"([])", "[]"},
      {R"("x")", "\"x\""},
      {R"({"a": 1, "b": [true, null, -2.5], "c": {"d": "e"}})",
       "{\"a\": 1, \"b\": [true, null, -2.5], \"c\": {\"d\": \"e\"}}"},
      {R"({"z": {}, "a": []})", "{\n  \"z\": {},\n  \"a\": []\n}"},
      {R"({"frames": {"k": {"x": 1}, "j": {"y": 2}}, "meta": {"s": "1"}})",
       "{\n  \"frames\": {\n    \"k\": {\"x\": 1},\n    \"j\": {\"y\": 2}\n  },\n"
       "  \"meta\": {\"s\": \"1\"}\n}"},
      {R"([{"n": 1, "f": [{"a": 1}, {"b": 2}]}, {"n": 2, "f": []}])",
       "[\n  {\"n\": 1, \"f\": [\n    {\"a\": 1},\n    {\"b\": 2}\n  ]},\n"
       "  {\"n\": 2, \"f\": []}\n]"},
      {R"({"t\tab": [[1], [2, 3]]})", "{\n  \"t\\u0009ab\": [\n    [1],\n    [2, 3]\n  ]\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonText(parsed(c.document)), c.text) << c.document;
}

TEST(JsonText, KeepsTheMembersInTheOrderTheyWereAdded) {
  // The names are not in alphabetical order, so a document type that sorts its members would fail
  // here.
  JsonDocument doc = JsonDocument::object();
  doc["w"] = 2147483647;
  doc["h"] = -2147483647 - 1;
  doc["a"] = false;
  doc["scale"] = "1";
  EXPECT_EQ(jsonText(doc),
            "{\"w\": 2147483647, \"h\": -2147483648, \"a\": false, \"scale\": \"1\"}");
}

}  // namespace
}  // namespace kolamo
