// The output files on Windows: atomic replacement beside the final name, and the default
// output's folder.
#include <windows.h>
// The system headers below build on windows.h.
#include <shlobj.h>

#include <string>

#include "platform/native_platform.h"
#include "platform/win32/win32_wide.h"

namespace kolamo {
namespace {

constexpr const wchar_t* kTemporaryPrefix = L"~kolamo-";

class Win32OutputFile : public OutputFile {
 public:
  Win32OutputFile(HANDLE file, std::wstring temp, std::wstring final)
      : file_(file), temp_(std::move(temp)), final_(std::move(final)) {}
  ~Win32OutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (!committed_) DeleteFileW(temp_.c_str());
  }
  bool write(std::span<const uint8_t> bytes) override {
    ok_ = ok_ && writeAll(file_, bytes.data(), bytes.size());
    return ok_;
  }
  bool commit() override {
    ok_ = ok_ && FlushFileBuffers(file_);
    const bool closed = CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    committed_ = ok_ && closed &&
                 MoveFileExW(temp_.c_str(), final_.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    return committed_;
  }

 private:
  HANDLE file_;
  std::wstring temp_;
  std::wstring final_;
  bool ok_ = true;
  bool committed_ = false;
};

// The folder part of a path with its separator ("" for a bare name).
std::wstring folderPrefix(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// An existing file can be replaced only when nobody holds it open against writing or deleting;
// one held without sharing cannot be opened at all, which is what the user is told.
bool existingFileCanBeReplaced(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  return GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool processIsGone(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

// Removes the temporary files that killed runs left in the folder: those whose process is gone.
void removeStaleTemporaries(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const std::wstring pattern = folder + kTemporaryPrefix + L"*.tmp";
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const wchar_t* digits = data.cFileName + wcslen(kTemporaryPrefix);
    wchar_t* end = nullptr;
    const unsigned long pid = wcstoul(digits, &end, 10);
    if (end == digits || *end != L'-' || pid == GetCurrentProcessId()) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && processIsGone(pid)) {
      DeleteFileW((folder + data.cFileName).c_str());
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

bool canCreateFilesIn(TextView folder) {
  const std::wstring probe = wide(folder) + L"\\" + kTemporaryPrefix +
                             std::to_wstring(GetCurrentProcessId()) + L"-probe.tmp";
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

Text defaultOutputIn(TextView windowsFolder, TextView localAppData,
                     const std::function<bool(TextView)>& canCreateFiles) {
  const Text inWindows = Text(windowsFolder) + u"\\Backdrop.bmp";
  if (localAppData.empty() || canCreateFiles(windowsFolder)) return inWindows;
  const Text ownFolder = Text(localAppData) + u"\\Kolamo";
  CreateDirectoryW(wide(ownFolder).c_str(), nullptr);  // an existing folder is fine
  return ownFolder + u"\\Backdrop.bmp";
}

Text Win32Platform::defaultOutputPath() {
  wchar_t folder[246];
  const UINT n = GetWindowsDirectoryW(folder, 245);
  const Text windowsFolder = (n > 0 && n < 245) ? fromWide(folder) : Text();
  wchar_t appData[MAX_PATH];
  const Text localAppData = SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE,
                                             nullptr, 0, appData) == S_OK
                                ? fromWide(appData)
                                : Text();
  return defaultOutputIn(windowsFolder, localAppData, canCreateFilesIn);
}

std::unique_ptr<OutputFile> Win32Platform::createReplacement(TextView path) {
  if (path.empty()) return nullptr;
  const std::wstring final = wide(path);
  const DWORD attributes = GetFileAttributesW(final.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && !existingFileCanBeReplaced(final)) return nullptr;
  const std::wstring folder = folderPrefix(final);
  removeStaleTemporaries(folder);
  // A short name of its own, so that it fits wherever the final name fits.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temp = folder + kTemporaryPrefix + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(attempt) + L".tmp";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::make_unique<Win32OutputFile>(h, temp, final);
    if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
  }
  return nullptr;
}

}  // namespace kolamo
