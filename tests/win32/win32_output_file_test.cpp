// Paths at the Win32 boundary and the replacement of output files, against the real calls (run
// under Wine in CI).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/native_platform.h"
#include "platform/win32/win32_paths.h"
#include "support/run_process.h"
#include "win32/long_folders.h"

namespace kolamo {
namespace {

using testing::LongFolder;

std::wstring wideOf(const std::string& path) {
  return std::filesystem::path(path).make_preferred().wstring();
}
Text textOf(const std::string& path) {
  const std::wstring w = wideOf(path);
  return Text(w.begin(), w.end());
}

std::wstring currentFolder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

TEST(ExtendedLengthPath, FullPathsTakeTheFormWithoutALengthLimit) {
  const std::wstring deep = L"C:\\" + std::wstring(300, L'd') + L"\\" + std::wstring(700, L'e');
  struct Case {
    std::wstring full, expected;
  };
  const Case cases[] = {
      {L"C:\\pics\\out.bmp", L"\\\\?\\C:\\pics\\out.bmp"},
      {L"z:\\", L"\\\\?\\z:\\"},
      {deep, L"\\\\?\\" + deep},
      {L"\\\\server\\share\\out.bmp", L"\\\\?\\UNC\\server\\share\\out.bmp"},
      {L"\\\\.\\C:\\pics\\out.bmp", L"\\\\?\\C:\\pics\\out.bmp"},  // a drive, not a device
      // Already extended-length: taken as it is, also with a name that is otherwise a device.
      {L"\\\\?\\C:\\pics\\nul.png", L"\\\\?\\C:\\pics\\nul.png"},
      {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
      // Devices and pipes.
      {L"\\\\.\\nul", L"\\\\.\\nul"},
      {L"\\\\.\\COM1", L"\\\\.\\COM1"},
      {L"\\\\.\\pipe\\kolamo", L"\\\\.\\pipe\\kolamo"},
      {L"\\\\.\\C:", L"\\\\.\\C:"},  // the volume itself
      // Not full: left to the system as before.
      {L"pics\\out.bmp", L"pics\\out.bmp"},
      {L"C:out.bmp", L"C:out.bmp"},
      {L"\\pics\\out.bmp", L"\\pics\\out.bmp"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extendedLengthPath(c.full), c.expected) << std::filesystem::path(c.full).string();
  }
}

TEST(OsPath, RelativePathsBecomeFullAndDeviceNamesStayDevices) {
  const std::wstring here = L"\\\\?\\" + currentFolder();
  const std::wstring long1023(1023 - 4, L'x');
  struct Case {
    Text given;
    std::wstring expected;
  };
  const Case cases[] = {
      {u"out.bmp", here + L"\\out.bmp"},
      {u"a/./b/../out.bmp", here + L"\\a\\out.bmp"},
      {u"nul-x.png", here + L"\\nul-x.png"},
      {u"nullish.bmp", here + L"\\nullish.bmp"},
      {u"a\\" + Text(long1023.begin(), long1023.end()), here + L"\\a\\" + long1023},
      {u"\\\\?\\C:\\x\\nul.png", L"\\\\?\\C:\\x\\nul.png"},  // literal: a file named so
      {u"", L""},
  };
  for (const Case& c : cases) {
    const std::wstring path = osPath(c.given);
    EXPECT_EQ(path, c.expected) << osBytesFromText(c.given);
    EXPECT_FALSE(isDevicePath(path)) << osBytesFromText(c.given);
  }
  // Reserved names in any case, with or without an ending, also at the end of a folder path.
  const Text devices[] = {u"NUL",      u"nul",          u"nul.png",      u"NUL.bmp",
                          u"Nul.Png",  u"sub\\nul.bmp", u"C:\\x\\NUL",   u"COM1",
                          u"com9.txt", u"LPT1",         u"lpt2.bmp",     u"CON",
                          u"aux.json", u"PRN",          u"C:\\a\\b\\Aux"};
  for (const Text& device : devices) {
    EXPECT_TRUE(isDevicePath(osPath(device))) << osBytesFromText(device);
  }
}

class OutputFiles : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Win32Platform platform;

  bool replace(const std::string& name, const std::string& bytes) {
    auto file = platform.createReplacement(textOf(dir.file(name)));
    if (!file) return false;
    return file->write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) &&
           file->commit();
  }
  size_t entries() const {
    return size_t(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  }
};

// All held open at once, as a run holds its output, atlas and dump.
TEST_F(OutputFiles, DevicesAreWrittenInPlace) {
  const Text paths[] = {u"NUL", u"nul.png", textOf(dir.file("NUL.bmp")),
                        textOf(dir.file("missing/nul.json"))};
  std::vector<std::unique_ptr<OutputFile>> files;
  for (const Text& path : paths) {
    files.push_back(platform.createReplacement(path));
    ASSERT_TRUE(files.back()) << osBytesFromText(path);
  }
  for (auto& file : files) {
    const uint8_t bytes[] = {'B', 'M'};
    EXPECT_TRUE(file->write(bytes));
  }
  for (auto& file : files) EXPECT_TRUE(file->commit());
  EXPECT_EQ(entries(), 0u);  // no temporary, no file of that name
}

// The rename over a file fails while any other handle to it is open, whatever it shares: such a
// file is refused when it is opened, before anything is written.
TEST_F(OutputFiles, AFileOpenElsewhereIsRefusedWhateverItShares) {
  const DWORD shares[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
  dir.write("out.bmp", "previous");
  for (const DWORD share : shares) {
    HANDLE held = CreateFileW(wideOf(dir.file("out.bmp")).c_str(), GENERIC_READ, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform.createReplacement(textOf(dir.file("out.bmp")))) << share;
    CloseHandle(held);
    EXPECT_EQ(dir.read("out.bmp"), "previous");
    EXPECT_EQ(entries(), 1u);
  }
  EXPECT_TRUE(replace("out.bmp", "new"));
  EXPECT_EQ(dir.read("out.bmp"), "new");
}

TEST_F(OutputFiles, AReplacedFileKeepsItsAttributes) {
  constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  struct Case {
    const char* name;
    DWORD before;  // 0: no file yet
  };
  const Case cases[] = {{"hidden.bmp", FILE_ATTRIBUTE_HIDDEN},
                        {"system.bmp", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
                        {"both.bmp", kShown},
                        {"plain.bmp", FILE_ATTRIBUTE_NORMAL},
                        {"new.bmp", 0}};
  for (const Case& c : cases) {
    if (c.before != 0) {
      dir.write(c.name, "previous");
      ASSERT_TRUE(SetFileAttributesW(wideOf(dir.file(c.name)).c_str(), c.before));
      ASSERT_EQ(GetFileAttributesW(wideOf(dir.file(c.name)).c_str()) & kShown, c.before & kShown);
    }
    ASSERT_TRUE(replace(c.name, "new")) << c.name;
    EXPECT_EQ(dir.read(c.name), "new");
    EXPECT_EQ(GetFileAttributesW(wideOf(dir.file(c.name)).c_str()) & kShown, c.before & kShown)
        << c.name;
  }
  // A read-only file is refused and stays as it was.
  dir.write("locked.bmp", "previous");
  const std::wstring locked = wideOf(dir.file("locked.bmp"));
  ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(platform.createReplacement(textOf(dir.file("locked.bmp"))));
  EXPECT_EQ(dir.read("locked.bmp"), "previous");
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ReplacementAttributes, KeepWhatTheFileIsToUsersAndBackups) {
  struct Case {
    DWORD replaced, created;
  };
  const Case cases[] = {
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
      {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY,
       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED},
      {FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_REPARSE_POINT,
       FILE_ATTRIBUTE_NORMAL},
  };
  for (const Case& c : cases) EXPECT_EQ(replacementAttributes(c.replaced), c.created) << c.replaced;
}

// Wine takes paths of any length, so this shows that the full, extended-length forms reach the
// same files; real Windows refuses such paths without them.
TEST_F(OutputFiles, PathsPastTheOldLimitWorkForEveryFileCall) {
  const LongFolder removed(dir.file(std::string(120, 'a')));
  const std::string folder = dir.file(std::string(120, 'a') + "/" + std::string(120, 'b'));
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/" + std::string(60, 'c') + ".bmp";
  ASSERT_GT(wideOf(file).size(), size_t(MAX_PATH));
  const Text path = textOf(file);
  const uint8_t bytes[] = {1, 2};
  ASSERT_TRUE(platform.truncateFile(path));
  ASSERT_TRUE(platform.appendToFile(path, bytes));
  auto read = platform.readWholeFile(path, 100);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::vector<uint8_t>({1, 2}));
  EXPECT_TRUE(replace(file.substr(dir.path().size() + 1), "new"));
  EXPECT_EQ(dir.read(file.substr(dir.path().size() + 1)), "new");
  auto listing = platform.listDirectory(textOf(folder));
  ASSERT_TRUE(listing);
  DirectoryEntry entry;
  std::vector<Text> names;
  while (listing->next(entry) == ListStep::entry) names.push_back(entry.name);
  EXPECT_NE(std::find(names.begin(), names.end(), Text(60, u'c') + u".bmp"), names.end());
  FileIdentity identity;
  EXPECT_TRUE(platform.folderIdentity(textOf(folder), identity));
}
}  // namespace
}  // namespace kolamo
