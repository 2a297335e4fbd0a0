// Folders past 260 units in the tests: listed and removed through extended-length paths, which
// the standard library's own folder calls do not use (they list the wrong folder there).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kolamo::testing {

// The extended-length form of an absolute path.
inline std::wstring extendedPath(const std::string& absolute) {
  return L"\\\\?\\" + std::filesystem::path(absolute).make_preferred().wstring();
}

// The names in a folder (an extended-length path), "." and ".." left out.
inline std::vector<std::wstring> namesInFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// The names in a folder given by its absolute path, of any length.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::wstring& name : namesInFolder(extendedPath(folder))) {
    names.push_back(std::filesystem::path(name).string());
  }
  return names;
}

// Removes a folder (an extended-length path) with everything in it.
inline void removeFolderTree(const std::wstring& folder) {
  for (const std::wstring& name : namesInFolder(folder)) {
    const std::wstring path = folder + L"\\" + name;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      removeFolderTree(path);
    } else {
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  }
  RemoveDirectoryW(folder.c_str());
}

// Removes a folder of any length when it goes out of scope (before the temporary folder that
// holds it, whose own removal stops at such paths).
class LongFolder {
 public:
  explicit LongFolder(const std::string& absolute) : path_(absolute) {}
  ~LongFolder() { removeFolderTree(extendedPath(path_)); }
  LongFolder(const LongFolder&) = delete;
  LongFolder& operator=(const LongFolder&) = delete;

 private:
  std::string path_;
};

}  // namespace kolamo::testing
