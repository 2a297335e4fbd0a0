// A small JSON reader for the replies of sway's IPC.
#pragma once

#include <map>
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
  std::vector<JsonValue> items;              // array
  std::map<std::string, JsonValue> members;  // object

  // The member `name` of an object; null for a missing member or a value of another kind.
  const JsonValue* member(std::string_view name) const;
  bool isTrue() const { return kind == Kind::boolean && boolean; }
};

// The whole text as one value; nullopt for malformed text, trailing text or nesting deeper
// than 64 levels.
std::optional<JsonValue> parseJson(std::string_view text);

}  // namespace kolamo
