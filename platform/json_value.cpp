#include "platform/json_value.h"

#include <nlohmann/json.hpp>

namespace kolamo {
namespace {

constexpr size_t kMaxDepth = 64;

// Builds JsonValues from the library's parse events, so that an object keeps its members in
// the order of the text and a repeated name each time (the library's own objects keep one).
// The values being filled stand on a stack of their own; a finished one moves into its parent.
class Builder {
 public:
  using Json = nlohmann::json;

  // The events, under the names the library's parser calls.
  // NOLINTBEGIN(readability-identifier-naming)
  bool null() { return add(JsonValue{}); }
  bool boolean(bool b) {
    JsonValue v;
    v.kind = JsonValue::Kind::boolean;
    v.boolean = b;
    return add(std::move(v));
  }
  bool number_integer(Json::number_integer_t n) { return number(static_cast<double>(n)); }
  bool number_unsigned(Json::number_unsigned_t n) { return number(static_cast<double>(n)); }
  bool number_float(Json::number_float_t n, const std::string&) { return number(n); }
  bool string(std::string& s) {
    JsonValue v;
    v.kind = JsonValue::Kind::string;
    v.string = std::move(s);
    return add(std::move(v));
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(size_t) { return open(JsonValue::Kind::object); }
  bool key(std::string& name) {
    open_.back().names.push_back(std::move(name));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(JsonValue::Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
  // NOLINTEND(readability-identifier-naming)

  std::optional<JsonValue> result() { return std::move(root_); }

 private:
  bool number(double n) {
    JsonValue v;
    v.kind = JsonValue::Kind::number;
    v.number = n;
    return add(std::move(v));
  }
  // A value at depth d stands inside d arrays and objects; the text's whole value is at 0.
  bool open(JsonValue::Kind kind) {
    if (open_.size() > kMaxDepth) return false;
    open_.emplace_back().kind = kind;
    return true;
  }
  bool close() {
    JsonValue done = std::move(open_.back());
    open_.pop_back();
    return place(std::move(done));
  }
  bool add(JsonValue v) { return open_.size() <= kMaxDepth && place(std::move(v)); }
  bool place(JsonValue v) {
    if (open_.empty()) {
      root_ = std::move(v);
    } else {
      open_.back().items.push_back(std::move(v));
    }
    return true;
  }

  std::vector<JsonValue> open_;
  std::optional<JsonValue> root_;
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
  if (kind != Kind::object) return nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return &items[i];
  }
  return nullptr;
}

std::optional<JsonValue> parseJson(std::string_view text) {
  // The library would skip a byte order mark at the start; JSON texts carry none, and one is
  // refused like any other stray byte.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Builder builder;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return builder.result();
}

}  // namespace kolamo
