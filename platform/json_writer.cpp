#include "platform/json_writer.h"

#include <nlohmann/json.hpp>

namespace kolamo {
namespace {

// The library writes the common control characters in their short forms ("\t", "\n", ...) and
// the others as "\u001f"; kolamo's files have always held "\u0009" and "\u001F", which say the
// same.
void appendWithLongControlEscapes(std::string& out, const std::string& literal) {
  static constexpr char kHex[] = "0123456789ABCDEF";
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
}

// Appends to `out` what the library's serializer (the one behind `dump`, from its detail
// namespace) writes for each string, number, true, false and null: one serializer for the whole
// text, as making one per value would cost more than the writing.
class Writer {
 public:
  explicit Writer(std::string& out)
      : out_(out),
        library_(nlohmann::detail::output_adapter<char>(out), ' ',
                 JsonDocument::error_handler_t::replace) {}

  void value(const JsonDocument& value, size_t indent) {
    if (!value.is_structured()) {
      scalar(value);
    } else if (value.empty()) {
      out_ += value.is_object() ? "{}" : "[]";
    } else {
      container(value, indent);
    }
  }

  // A string, number, true, false or null.
  void scalar(const JsonDocument& value) {
    const size_t start = out_.size();
    library_.dump(value, false, false, 0);
    if (value.is_string() && out_.find('\\', start) != std::string::npos) {
      const std::string escaped = out_.substr(start);
      out_.resize(start);
      appendWithLongControlEscapes(out_, escaped);
    }
  }

 private:
  static bool allContainers(const JsonDocument& value) {
    for (const JsonDocument& item : value) {
      if (!item.is_structured()) return false;
    }
    return true;
  }

  void container(const JsonDocument& value, size_t indent) {
    const bool object = value.is_object();
    const bool lines = allContainers(value);
    const size_t inner = lines ? indent + 2 : indent;
    out_ += object ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out_ += lines ? "," : ", ";
      first = false;
      if (lines) {
        out_ += '\n';
        out_.append(inner, ' ');
      }
      if (object) {
        scalar(JsonDocument(it.key()));
        out_ += ": ";
      }
      this->value(it.value(), inner);
    }
    if (lines) {
      out_ += '\n';
      out_.append(indent, ' ');
    }
    out_ += object ? '}' : ']';
  }

  std::string& out_;
  nlohmann::detail::serializer<JsonDocument> library_;
};

}  // namespace

std::string jsonStringLiteral(std::string_view utf8) {
  std::string out;
  Writer(out).scalar(JsonDocument(std::string(utf8)));
  return out;
}

std::string jsonText(const JsonDocument& value) {
  std::string out;
  Writer(out).value(value, 0);
  return out;
}

}  // namespace kolamo
