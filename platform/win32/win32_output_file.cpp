// The output files on Windows: atomic replacement beside the final name, devices written in
// place, and the default output's folder.
#include <windows.h>
// The system headers below build on windows.h.
#include <shlobj.h>

#include <string>

#include "platform/native_platform.h"
#include "platform/temporary_names.h"
#include "platform/win32/win32_paths.h"
#include "platform/win32/win32_wide.h"

namespace kolamo {
namespace {

constexpr const wchar_t* kTemporaryPrefix = L"~kolamo-";
constexpr const wchar_t* kTemporarySuffix = L".tmp";

// Writes straight into a device (NUL, a console, a pipe), which is never replaced.
class Win32DirectOutputFile : public OutputFile {
 public:
  explicit Win32DirectOutputFile(HANDLE file) : file_(file) {}
  ~Win32DirectOutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  bool write(std::span<const uint8_t> bytes) override {
    ok_ = ok_ && writeAll(file_, bytes.data(), bytes.size());
    return ok_;
  }
  bool commit() override {
    const bool closed = CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return ok_ && closed;
  }

 private:
  HANDLE file_;
  bool ok_ = true;
};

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

// An existing file can be replaced only when nobody else holds it open: the rename over it fails
// while any handle to it is open, whatever that handle lets others do. The file is opened here
// as the rename needs it and sharing nothing, which fails in exactly that case.
bool existingFileCanBeReplaced(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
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

// Seconds since the file times of `data` say it was last written.
int64_t secondsUnwritten(const WIN32_FIND_DATAW& data) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<int64_t>((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (ticks(now) - ticks(data.ftLastWriteTime)) / 10000000;  // in 100 ns
}

// Removes the temporary files in the folder that killed runs left behind (isAbandonedTemporary
// says which).
void removeStaleTemporaries(const std::wstring& folder, TextView thisHost) {
  WIN32_FIND_DATAW data;
  const std::wstring pattern = folder + kTemporaryPrefix + L"*" + kTemporarySuffix;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  const size_t prefix = wcslen(kTemporaryPrefix);
  const size_t suffix = wcslen(kTemporarySuffix);
  do {
    // The pattern also matches through short names: the suffix is checked again.
    const std::wstring name = data.cFileName;
    if (name.size() < prefix + suffix ||
        name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0) {
      continue;
    }
    const std::optional<TemporaryOwner> owner =
        temporaryOwner(fromWide(name.substr(prefix, name.size() - prefix - suffix).c_str()));
    if (!owner || owner->pid > MAXDWORD) continue;
    const DWORD pid = static_cast<DWORD>(owner->pid);
    if (pid == GetCurrentProcessId() || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    if (isAbandonedTemporary(*owner, thisHost, processIsGone(pid), secondsUnwritten(data))) {
      DeleteFileW((folder + name).c_str());
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

bool canCreateFilesIn(TextView folder) {
  const std::wstring name =
      kTemporaryPrefix + std::to_wstring(GetCurrentProcessId()) + L"-probe.tmp";
  const std::wstring probe = osPath(Text(folder) + u"\\" + fromWide(name.c_str()));
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

uint32_t replacementAttributes(uint32_t replaced) {
  const uint32_t kept = replaced & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

Text thisTemporaryHost() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return temporaryHost(GetComputerNameW(name, &size) ? fromWide(name) : Text());
}

Text defaultOutputIn(TextView windowsFolder, TextView localAppData,
                     const std::function<bool(TextView)>& canCreateFiles) {
  const Text inWindows = Text(windowsFolder) + u"\\Backdrop.bmp";
  if (localAppData.empty() || canCreateFiles(windowsFolder)) return inWindows;
  const Text ownFolder = Text(localAppData) + u"\\Kolamo";
  CreateDirectoryW(osPath(ownFolder).c_str(), nullptr);  // an existing folder is fine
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

Text Win32Platform::writtenFileKey(TextView path) {
  if (path.empty()) return {};
  const std::wstring given = wide(path);
  const DWORD units = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (units == 0) return {};
  std::wstring full(units, L'\0');
  full.resize(GetFullPathNameW(given.c_str(), units, full.data(), nullptr));
  if (full.rfind(L"\\\\.\\", 0) == 0) return {};  // a device, written directly
  HANDLE h = CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (known) {
      return fromWide((L"file:" + std::to_wstring(info.dwVolumeSerialNumber) + L":" +
                       std::to_wstring((uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow))
                          .c_str());
    }
  }
  CharUpperBuffW(full.data(), DWORD(full.size()));
  return fromWide((L"path:" + full).c_str());
}

std::unique_ptr<OutputFile> Win32Platform::createReplacement(TextView path) {
  if (path.empty()) return nullptr;
  const std::wstring final = osPath(path);
  if (isDevicePath(final)) {
    // Shared with nobody, as communication ports must be opened.
    HANDLE h = CreateFileW(final.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32DirectOutputFile>(h);
  }
  const DWORD attributes = GetFileAttributesW(final.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      ((attributes & FILE_ATTRIBUTE_READONLY) != 0 || !existingFileCanBeReplaced(final))) {
    return nullptr;  // the rename over a read-only file fails as well
  }
  // The replacement takes the attributes of the file it replaces from the start.
  const DWORD created = attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL
                                                              : replacementAttributes(attributes);
  const std::wstring folder = folderPrefix(final);
  const Text host = thisTemporaryHost();
  removeStaleTemporaries(folder, host);
  // A name of its own, never built from the final one and short (the host part is bounded):
  // it stays within the limit of a name whatever the output is called.
  const std::wstring stem =
      folder + kTemporaryPrefix + wide(host) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temp = stem + std::to_wstring(attempt) + kTemporarySuffix;
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, created, nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::make_unique<Win32OutputFile>(h, temp, final);
    if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
  }
  return nullptr;
}

}  // namespace kolamo
