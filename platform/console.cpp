#include "platform/console.h"

#include <cstdio>

namespace kolamo {

Text formatText(TextView format, std::initializer_list<FmtArg> args) {
  Text out;
  out.reserve(format.size() + 16);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    if (c != u'%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const char16_t conversion = format[++i];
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
    char buf[64];
    switch (conversion) {
      case u'd':
        std::snprintf(
            buf, sizeof buf, "%lld",
            static_cast<long long>(arg.kind == FmtArg::Kind::real ? int64_t(arg.d) : arg.i));
        out += textFromUtf8(buf);
        break;
      case u'f':
        std::snprintf(buf, sizeof buf, "%f",
                      arg.kind == FmtArg::Kind::real ? arg.d : static_cast<double>(arg.i));
        out += textFromUtf8(buf);
        break;
      default:  // %s, %S
        if (arg.kind == FmtArg::Kind::text) {
          out += arg.t;
        } else if (arg.kind == FmtArg::Kind::ascii) {
          out += textFromUtf8(arg.a);
        }
        break;
    }
  }
  return out;
}

void Console::print(TextView format, std::initializer_list<FmtArg> args) {
  if (platform_ != nullptr) platform_->writeOut(formatText(format, args));
}

}  // namespace kolamo
