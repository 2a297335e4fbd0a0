// UTF-16 texts are the native wide strings on Windows.
#pragma once

#include <string>

#include "platform/text.h"

namespace kolamo {

inline std::wstring wide(TextView text) { return std::wstring(text.begin(), text.end()); }
inline Text fromWide(const wchar_t* text) {
  Text out;
  for (; *text != 0; ++text) out += static_cast<char16_t>(*text);
  return out;
}

}  // namespace kolamo
