// Formatted console output. Messages are held as UTF-16 format strings, as the program quotes
// them, and converted to the OS's bytes (UTF-8 on POSIX) only when written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"

namespace kolamo {

// One argument of a format: an integer (%d), a floating-point value (%f) or a text (%s, %S).
struct FmtArg {
  enum class Kind { integer, real, text, ascii } kind;
  int64_t i = 0;
  double d = 0;
  TextView t;
  std::string_view a;

  FmtArg(int v) : kind(Kind::integer), i(v) {}
  FmtArg(long v) : kind(Kind::integer), i(v) {}
  FmtArg(long long v) : kind(Kind::integer), i(v) {}
  FmtArg(unsigned v) : kind(Kind::integer), i(v) {}
  FmtArg(unsigned long v) : kind(Kind::integer), i(static_cast<int64_t>(v)) {}
  FmtArg(double v) : kind(Kind::real), d(v) {}
  FmtArg(TextView v) : kind(Kind::text), t(v) {}
  FmtArg(const Text& v) : kind(Kind::text), t(v) {}
  FmtArg(const char16_t* v) : kind(Kind::text), t(v) {}
  FmtArg(std::string_view v) : kind(Kind::ascii), a(v) {}
  FmtArg(const char* v) : kind(Kind::ascii), a(v) {}
};

// printf-style formatting of %d, %f (six decimals), %s and %S (text) and %%.
Text formatText(TextView format, std::initializer_list<FmtArg> args = {});

class Console {
 public:
  explicit Console(Platform& platform) : platform_(&platform) {}
  // A console that prints nothing: for a step taken ahead only for what it decides.
  Console() = default;
  void print(TextView format, std::initializer_list<FmtArg> args = {});
  void flush() {
    if (platform_ != nullptr) platform_->flushOut();
  }

 private:
  Platform* platform_ = nullptr;
};

}  // namespace kolamo
