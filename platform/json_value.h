// The JSON reader, over nlohmann's parser: the replies of sway's IPC, the atlas files
// kolamo-sheet checks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolamo {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> items;  // array; object: the members' values
  // object: the members' names beside their values in items, in the order of the text, a
  // repeated name kept each time
  std::vector<std::string> names;

  // The first member `name` of an object; null for a missing member or a value of another kind.
  const JsonValue* member(std::string_view name) const;
  bool isTrue() const { return kind == Kind::boolean && boolean; }
};

// The whole text as one value; nullopt for text that JSON does not allow (a byte order mark
// among it), trailing text or a value inside more than 64 arrays and objects.
std::optional<JsonValue> parseJson(std::string_view text);

}  // namespace kolamo
