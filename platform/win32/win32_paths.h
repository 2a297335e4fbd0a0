// Paths as the Win32 file calls get them: full, and in the extended-length form that no length
// limit of the system applies to.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace kolamo {

// The extended-length form of a full path as GetFullPathNameW gives it: "C:\a" becomes
// "\\?\C:\a", "\\server\share\a" becomes "\\?\UNC\server\share\a" and "\\.\C:\a" becomes
// "\\?\C:\a". A device ("\\.\NUL", "\\.\pipe\x"), a path already in that form and a path that is
// not full ("a\b", "C:a", "") come back as they are.
std::wstring extendedLengthPath(std::wstring_view fullPath);

// `path` made full against the current folder (separators, "." and ".." resolved as Windows
// resolves them) in its extended-length form: what every file call is given. A name that Windows
// takes for a device (NUL, nul.png, C:\any\COM1.txt, in any case) comes back as that device's path
// ("\\.\nul"); a path already extended-length, or one that cannot be made full, comes back as
// given.
std::wstring osPath(TextView path);

// Whether a path from osPath names a device (or a pipe), which is written in place and never
// replaced.
bool isDevicePath(std::wstring_view path);

}  // namespace kolamo
