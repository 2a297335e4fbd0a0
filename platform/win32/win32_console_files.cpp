// Console, time, folders and files on Windows.
#include <windows.h>
// The system headers below build on windows.h.
#include <conio.h>

#include <ctime>

#include "platform/native_platform.h"
#include "platform/win32/win32_paths.h"
#include "platform/win32/win32_wide.h"

namespace kolamo {
namespace {

// Owns the search handle. FindFirstFileW has already delivered one entry by the time this is
// built, so the constructor takes that entry along and `first_` makes next() hand it out before
// asking for another. Entries are passed on unfiltered, "." and ".." included.
class Win32DirectoryListing : public DirectoryListing {
 public:
  Win32DirectoryListing(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), data_(first) {}
  ~Win32DirectoryListing() override { FindClose(find_); }
  ListStep next(DirectoryEntry& entry) override {
    if (!first_) {
      if (!FindNextFileW(find_, &data_)) {
        // The last error must be read right after the failed call; it alone separates a finished
        // listing from a broken one.
        return GetLastError() == ERROR_NO_MORE_FILES ? ListStep::end : ListStep::error;
      }
    }
    first_ = false;
    entry.name = fromWide(data_.cFileName);
    entry.isDirectory = (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return ListStep::entry;
  }

 private:
  HANDLE find_;
  WIN32_FIND_DATAW data_;
  bool first_ = true;
};

// Owns the file handle; the size is the one found at opening and is not refreshed if the file
// changes.
class Win32InputFile : public InputFile {
 public:
  Win32InputFile(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  ~Win32InputFile() override { CloseHandle(file_); }
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, std::span<uint8_t> out) override {
    size_t done = 0;
    while (done < out.size()) {
      // The position travels with each request, so reads do not depend on where an earlier one
      // ended. Offset 0x100000010 is split into Offset 0x10 and OffsetHigh 1.
      OVERLAPPED at{};
      const uint64_t pos = offset + done;
      at.Offset = static_cast<DWORD>(pos);
      at.OffsetHigh = static_cast<DWORD>(pos >> 32);
      // ReadFile counts in 32 bits, so a larger request goes in pieces of at most 1 GiB.
      const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      // End of file and a read error both stop the loop; the caller sees only a count smaller than
      // it asked for.
      if (!ReadFile(file_, out.data() + done, want, &got, &at) || got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  HANDLE file_;
  uint64_t size_;
};

}  // namespace

// Repeats until everything is written, as one call may take less than asked. On false, a part of
// the data may already be in the file.
bool writeAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(file, data, want, &wrote, nullptr) || wrote == 0) return false;
    data += wrote;
    size -= wrote;
  }
  return true;
}

namespace {

HANDLE openForReading(TextView path) {
  // Sharing for writing lets a file be opened while another program still holds it open for
  // writing.
  return CreateFileW(osPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Win32Platform::Win32Platform() {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so its result tells a console from a file or
  // pipe.
  outIsConsole_ = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
Win32Platform::~Win32Platform() { flushOut(); }

void Win32Platform::writeOut(TextView text) {
  outBuffer_.append(text);
  // A console shows each message when it is printed; redirected output keeps the buffer.
  if (outIsConsole_ || outBuffer_.size() >= 4096) flushOut();
}

void Win32Platform::flushOut() {
  if (outBuffer_.empty()) return;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    DWORD wrote = 0;
    WriteConsoleW(out, outBuffer_.data(), static_cast<DWORD>(outBuffer_.size()), &wrote, nullptr);
  } else {
    // Redirected output is UTF-8, as on the other platforms.
    const std::string bytes = osBytesFromText(outBuffer_);
    writeAll(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Cleared whether or not the write succeeded: text that could not be written is dropped, not
  // tried again.
  outBuffer_.clear();
}

void Win32Platform::writeError(TextView line) {
  // Pending ordinary output goes first, so messages keep their order when both streams lead to the
  // same place.
  flushOut();
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0, wrote = 0;
  if (GetConsoleMode(err, &mode)) {
    const std::wstring text = wide(line) + L"\r\n";
    WriteConsoleW(err, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    return;
  }
  const std::string bytes = osBytesFromText(line) + "\n";
  WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
}

void Win32Platform::debugOutput(TextView text) { OutputDebugStringW(wide(text).c_str()); }

bool Win32Platform::inputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool Win32Platform::keyPressWaiting() { return _kbhit() != 0; }

void keepSignalsFromThisThread() {}

int64_t Win32Platform::secondsSinceEpoch() { return static_cast<int64_t>(std::time(nullptr)); }

void Win32Platform::sleepMs(int32_t ms) {
  // Buffered text would otherwise stay unseen for the whole pause. It is flushed even when `ms` is
  // zero or negative and no sleep follows.
  flushOut();
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

std::unique_ptr<DirectoryListing> Win32Platform::listDirectory(TextView folder) {
  WIN32_FIND_DATAW data;
  // Joined first: the full form resolves a separator already at the end of the folder.
  const std::wstring pattern = osPath(Text(folder) + u"\\*");
  // This both opens the search and fetches the first entry, which is why `data` goes to the
  // listing with the handle.
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32DirectoryListing>(find, data);
}

// Two spellings of a path lead to the same folder when their identities match: the volume's serial
// number together with the 64-bit file index joined from its two halves.
bool Win32Platform::folderIdentity(TextView folder, FileIdentity& identity) {
  HANDLE h =
      CreateFileW(osPath(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return false;
  identity = {info.dwVolumeSerialNumber,
              (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

std::unique_ptr<InputFile> Win32Platform::openInput(TextView path) {
  HANDLE h = openForReading(path);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    // Until the Win32InputFile exists nothing else owns the handle, so this path closes it itself.
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<Win32InputFile>(h, static_cast<uint64_t>(size.QuadPart));
}

std::optional<std::vector<uint8_t>> Win32Platform::readWholeFile(TextView path, uint64_t maxBytes) {
  auto file = openInput(path);
  // The limit is checked before the allocation, so an oversized file costs no memory.
  if (!file || file->size() > maxBytes) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
  // Cuts the vector to the bytes really read, for a file that shrank after it was opened.
  bytes.resize(file->readAt(0, bytes));
  return bytes;
}

Text Win32Platform::absolutePath(TextView path) {
  const std::wstring given = wide(path);
  // With no buffer the call returns the length including the terminator, and on success the second
  // returns it without: for C:\a\b that is 7, then 6. A second result of `needed` or more means
  // the path no longer fits, and the given path is returned unchanged.
  const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return Text(path);
  std::wstring full(needed, L'\0');
  const DWORD n = GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return Text(path);
  full.resize(n);
  return fromWide(full.c_str());
}

bool Win32Platform::truncateFile(TextView path) {
  HANDLE h = CreateFileW(osPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool Win32Platform::appendToFile(TextView path, std::span<const uint8_t> bytes) {
  // With FILE_APPEND_DATA and no general write access, each write lands at the end of the file
  // without a seek. OPEN_ALWAYS creates the file when it is missing.
  HANDLE h = CreateFileW(osPath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = writeAll(h, bytes.data(), bytes.size());
  CloseHandle(h);
  return ok;
}

std::vector<Text> commandLineWords(int, char**) {
  int count = 0;
  // The arguments of main are ignored: they come in the ANSI code page, which cannot hold every
  // file name, while the wide command line can.
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<Text> out;
  for (int i = 0; words != nullptr && i < count; ++i) out.push_back(fromWide(words[i]));
  // The array and its strings are one block, so a single LocalFree releases both; the words were
  // copied out before.
  if (words != nullptr) LocalFree(words);
  return out;
}

}  // namespace kolamo
