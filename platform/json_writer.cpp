#include "platform/json_writer.h"

#include <nlohmann/json.hpp>

namespace kolamo {
namespace {

// The library writes the common control characters in their short forms ("\t", "\n", ...) and
// the others as "\u001f"; kolamo's files have always held "\u0009" and "\u001F", which say the
// same.
std::string withLongControlEscapes(const std::string& literal) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(literal.size());
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\' || i + 1 == literal.size()) {
      out += literal[i];
      continue;
    }
    const char e = literal[++i];
    int code = -1;
    switch (e) {
      case 'b':
        code = '\b';
        break;
      case 'f':
        code = '\f';
        break;
      case 'n':
        code = '\n';
        break;
      case 'r':
        code = '\r';
        break;
      case 't':
        code = '\t';
        break;
      case 'u':
        // Only control characters come as "\u" here: the text is written as UTF-8.
        out += "\\u";
        for (size_t k = i + 1; k < i + 5 && k < literal.size(); ++k) {
          const char h = literal[k];
          out += h >= 'a' && h <= 'f' ? char(h - 'a' + 'A') : h;
        }
        i += 4;
        continue;
      default:
        break;
    }
    if (code < 0) {
      out += '\\';
      out += e;
    } else {
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    }
  }
  return out;
}

bool allContainers(const JsonDocument& value) {
  for (const JsonDocument& item : value) {
    if (!item.is_structured()) return false;
  }
  return true;
}

void write(std::string& out, const JsonDocument& value, size_t indent) {
  if (!value.is_structured()) {
    out +=
        value.is_string() ? jsonStringLiteral(value.get_ref<const std::string&>()) : value.dump();
    return;
  }
  const bool object = value.is_object();
  if (value.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  const bool lines = allContainers(value);
  const size_t inner = lines ? indent + 2 : indent;
  out += object ? '{' : '[';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += lines ? "," : ", ";
    first = false;
    if (lines) {
      out += '\n';
      out.append(inner, ' ');
    }
    if (object) {
      out += jsonStringLiteral(it.key());
      out += ": ";
    }
    write(out, it.value(), inner);
  }
  if (lines) {
    out += '\n';
    out.append(indent, ' ');
  }
  out += object ? '}' : ']';
}

}  // namespace

std::string jsonStringLiteral(std::string_view utf8) {
  const JsonDocument text = std::string(utf8);
  return withLongControlEscapes(text.dump(-1, ' ', false, JsonDocument::error_handler_t::replace));
}

std::string jsonText(const JsonDocument& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

}  // namespace kolamo
