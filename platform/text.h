// UTF-16 text as the program holds it, and the lossless conversions at the OS boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kolamo {

using Text = std::u16string;
using TextView = std::u16string_view;

// Bytes from the OS (file names, arguments) to UTF-16. Valid UTF-8 is decoded; every byte that is
// not part of a valid sequence becomes the lone surrogate U+DC80 + byte, so nothing is lost.
Text textFromOsBytes(std::string_view bytes);

// The inverse of textFromOsBytes: lone surrogates U+DC80..U+DCFF turn back into their byte, so a
// name read from the OS converts back to exactly the same bytes. Other lone surrogates are
// written as their three-byte form.
std::string osBytesFromText(TextView text);

// Appends code point `cp` (at most U+10FFFF) to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// Plain ASCII or UTF-8 text (string literals, numbers) to UTF-16.
inline Text textFromUtf8(std::string_view utf8) { return textFromOsBytes(utf8); }

// ASCII-only case folding, as option and ending comparisons use it.
inline char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// True when `text` begins with `prefix`, ASCII letters compared without regard to case.
bool startsWithFolded(TextView text, TextView prefix);

}  // namespace kolamo
