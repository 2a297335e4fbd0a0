/*
 * Turns a given path into the form the file calls receive. osPath resolves it against the current
 * folder and hands the result to extendedLengthPath, which prefixes drive and share paths but
 * leaves devices unprefixed, so that isDevicePath can still tell one by its start.
 */
#include "platform/win32/win32_paths.h"

#include <windows.h>

#include "platform/win32/win32_wide.h"

namespace kolamo {
namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";

bool startsWith(std::wstring_view text, std::wstring_view start) {
  return text.substr(0, start.size()) == start;
}

bool isLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "C:\" and on.
bool isDriveAbsolute(std::wstring_view path) {
  return path.size() >= 3 && isLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

}  // namespace

std::wstring extendedLengthPath(std::wstring_view fullPath) {
  if (startsWith(fullPath, kExtended)) return std::wstring(fullPath);
  if (startsWith(fullPath, kDevice)) {
    // A drive through the device namespace is a plain path; anything else there is a device.
    const std::wstring_view rest = fullPath.substr(kDevice.size());
    return isDriveAbsolute(rest) ? std::wstring(kExtended) + std::wstring(rest)
                                 : std::wstring(fullPath);
  }
  if (isDriveAbsolute(fullPath)) return std::wstring(kExtended) + std::wstring(fullPath);
  // Tested after the other prefixes: the extended-length and device forms begin with two
  // backslashes as well and would be taken for shares here.
  if (startsWith(fullPath, L"\\\\") && fullPath.size() > 2) {
    return std::wstring(kExtended) + L"UNC\\" + std::wstring(fullPath.substr(2));
  }
  return std::wstring(fullPath);
}

std::wstring osPath(TextView path) {
  const std::wstring given = wide(path);
  // Extended-length paths are taken literally by the system: they are never resolved again.
  if (given.empty() || startsWith(given, kExtended)) return given;
  // Without a buffer the call returns the size with the terminating null, 5 for "C:\a"; the second
  // call returns the length without it, 4. A result of `needed` or more means the path no longer
  // fits, as after a change of the current folder.
  const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return given;
  std::wstring full(needed, L'\0');
  const DWORD n = GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return given;
  full.resize(n);
  return extendedLengthPath(full);
}

bool isDevicePath(std::wstring_view path) { return startsWith(path, kDevice); }

}  // namespace kolamo
