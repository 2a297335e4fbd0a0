#include "platform/console.h"

#include <algorithm>
#include <cstdio>

namespace kolamo {
namespace {

// Appends v in decimal, as "%lld" writes it; written by hand because the free-space search
// prints a hundred thousand lines of numbers in a sheet.
void appendDecimal(Text& out, int64_t v) {
  char16_t digits[21];
  char16_t* first = digits + sizeof digits / sizeof digits[0];
  // The magnitude as unsigned, so the most negative value is no exception.
  uint64_t m = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    *--first = static_cast<char16_t>(u'0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (v < 0) *--first = u'-';
  out.append(first, digits + sizeof digits / sizeof digits[0]);
}

}  // namespace

Text formatText(TextView format, std::initializer_list<FmtArg> args) {
  Text out;
  out.reserve(format.size() + 16);
  auto next = args.begin();
  size_t plain = 0;  // start of the text not yet copied
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%' || i + 1 >= format.size()) continue;
    out.append(format.substr(plain, i - plain));
    const char16_t conversion = format[++i];
    plain = i + 1;
    if (conversion == u'%') {
      out += u'%';
      continue;
    }
    if (next == args.end()) {  // a format with more conversions than arguments prints them
      out += u'%';
      out += conversion;
      continue;
    }
    const FmtArg& arg = *next++;
    switch (conversion) {
      case u'd':
        appendDecimal(out, arg.kind == FmtArg::Kind::real ? int64_t(arg.d) : arg.i);
        break;
      case u'f': {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%f",
                      arg.kind == FmtArg::Kind::real ? arg.d : static_cast<double>(arg.i));
        out += textFromUtf8(buf);
        break;
      }
      default:  // %s, %S
        if (arg.kind == FmtArg::Kind::text) {
          out += arg.t;
        } else if (arg.kind == FmtArg::Kind::ascii) {
          out += textFromUtf8(arg.a);
        }
        break;
    }
  }
  out.append(format.substr(std::min(plain, format.size())));
  return out;
}

void Console::print(TextView format, std::initializer_list<FmtArg> args) {
  if (platform_ != nullptr) platform_->writeOut(formatText(format, args));
}

}  // namespace kolamo
