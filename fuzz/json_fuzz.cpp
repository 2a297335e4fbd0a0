// The JSON reader on any text, and the string writer on the same bytes: the reader refuses or
// reads, never more than 64 levels deep; every literal the writer makes reads back as a text
// that the writer writes the same (the text itself when it is ASCII).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json_value.h"
#include "platform/json_writer.h"

namespace {

size_t depth(const kolamo::JsonValue& v) {
  size_t deepest = 0;
  for (const kolamo::JsonValue& item : v.items) deepest = std::max(deepest, depth(item) + 1);
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kolamo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<JsonValue> read = parseJson(text);
  if (read && depth(*read) > 64) std::abort();
  if (read && read->kind == JsonValue::Kind::object && read->names.size() != read->items.size()) {
    std::abort();
  }
  const std::string written = jsonStringLiteral(text);
  const std::optional<JsonValue> literal = parseJson(written);
  if (!literal || literal->kind != JsonValue::Kind::string) std::abort();
  if (jsonStringLiteral(literal->string) != written) std::abort();
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii && literal->string != text) std::abort();
  return 0;
}
