// Expected paths as the program builds them: it joins a folder and a name found in it with the
// platform's separator, so one expectation reads the same on every platform.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

namespace kolamo::testing {

// The separator the program puts between a folder and a name: "\" on Windows, "/" elsewhere.
inline constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
// Windows paths: for the few behaviours that differ by design and are tested apart (tests/win32).
inline constexpr bool kWindowsPaths = kSeparator == '\\';

// `path` with each "/" replaced by the separator; for paths that the scan itself built.
template <typename Char>
std::basic_string<Char> native(std::basic_string<Char> path) {
  std::replace(path.begin(), path.end(), Char('/'), Char(kSeparator));
  return path;
}
inline std::string native(const char* path) { return native(std::string(path)); }
inline std::u16string native(const char16_t* path) { return native(std::u16string(path)); }

// `folder` as given, then the separator and `relative` (whose "/" become separators too).
template <typename Char>
std::basic_string<Char> joined(std::basic_string<Char> folder, std::basic_string<Char> relative) {
  return folder + Char(kSeparator) + native(std::move(relative));
}
inline std::string joined(const std::string& folder, const char* relative) {
  return joined(folder, std::string(relative));
}
inline std::u16string joined(const std::u16string& folder, const char16_t* relative) {
  return joined(folder, std::u16string(relative));
}

}  // namespace kolamo::testing
