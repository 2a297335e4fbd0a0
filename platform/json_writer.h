// Writes JSON documents built with nlohmann's ordered_json (members in the order they were
// added) in the layout of the files kolamo writes: the structure, the escaping and the numbers
// are the library's, the line breaks and spaces ours.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace kolamo {

using JsonDocument = nlohmann::ordered_json;

// The text of `value`: an array or object whose items are all arrays or objects has one item
// per line, indented two spaces deeper than the line it starts on, and closes on a line of its
// own; any other one stands on one line, its items separated by ", " ("name": value). Empty
// ones are "[]" and "{}". Strings as jsonStringLiteral writes them. No line break at the end.
std::string jsonText(const JsonDocument& value);

// `utf8` as a JSON string literal: '"' and '\' escaped, control characters as "\u00XX" (upper
// case), everything else as it is. A byte that is not part of UTF-8 becomes U+FFFD.
std::string jsonStringLiteral(std::string_view utf8);

}  // namespace kolamo
