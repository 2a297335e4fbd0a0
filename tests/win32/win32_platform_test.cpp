// The Windows backend against the real Win32 calls (run under Wine in CI).
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/native_platform.h"

namespace kolamo {
namespace {

TEST(Win32Platform, ScreenAndMonitorsComeFromTheSystem) {
  Win32Platform p;
  const ScreenSize screen = p.primaryScreenSize();
  EXPECT_EQ(screen.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_GT(screen.width, 0);
  std::vector<MonitorRect> monitors;
  EXPECT_TRUE(p.enumerateMonitors([&](const MonitorRect& r) {
    monitors.push_back(r);
    return true;
  }));
  // The list must be non-empty before monitors[0] is read, so this check ends the test. The first
  // monitor visited is expected to be as wide as the primary screen.
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(monitors[0].right - monitors[0].left, screen.width);
  const OsVersion v = p.osVersion();
  EXPECT_GE(v.major, 5);
}

// Returning false from the callback stops the walk after one visit, yet the call must still report
// true. EnumDisplayMonitors itself returns zero in that case, so a backend that passed its result
// straight on would fail here.
TEST(Win32Platform, AMonitorEnumerationTheCallerEndsIsNoFailure) {
  Win32Platform p;
  int visits = 0;
  EXPECT_TRUE(p.enumerateMonitors([&](const MonitorRect&) {
    ++visits;
    return false;
  }));
  EXPECT_EQ(visits, 1);
}

TEST(Win32Platform, DefaultOutputIsInTheWindowsFolder) {
  Win32Platform p;
  wchar_t folder[MAX_PATH];
  // The returned length leaves out the terminating null, so folder + n is the exact end of the
  // text.
  const UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
  ASSERT_GT(n, 0u);
  Text expected(folder, folder + n);
  expected += u"\\Backdrop.bmp";
  EXPECT_EQ(p.defaultOutputPath(), expected);
}

TEST(Win32Platform, AnUnwritableWindowsFolderSendsTheDefaultToLocalAppData) {
  wchar_t temp[MAX_PATH];
  // The path from GetTempPathW ends in a backslash, which is why the folder name is appended
  // without a separator. The process id keeps parallel runs apart.
  GetTempPathW(MAX_PATH, temp);
  const Text appData = Text(temp, temp + wcslen(temp)) + u"kolamo-appdata-" +
                       textFromUtf8(std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(CreateDirectoryW(std::wstring(appData.begin(), appData.end()).c_str(), nullptr));
  const std::wstring own = std::wstring(appData.begin(), appData.end()) + L"\\Kolamo";
  struct Case {
    bool windowsWritable;
    Text expected;
  };
  // The order matters: the first case must leave no Kolamo folder behind, the second has to create
  // it, and the third has to accept it as already there.
  const Case cases[] = {{true, u"C:\\win\\Backdrop.bmp"},
                        {false, appData + u"\\Kolamo\\Backdrop.bmp"},
                        {false, appData + u"\\Kolamo\\Backdrop.bmp"}};  // the folder exists now
  for (const Case& c : cases) {
    std::vector<Text> asked;
    // The callback stands in for the write test and records what it was asked, so the test can
    // show that only the Windows folder is probed, and just once.
    const Text path = defaultOutputIn(u"C:\\win", appData, [&](TextView folder) {
      asked.emplace_back(folder);
      return c.windowsWritable;
    });
    EXPECT_EQ(path, c.expected);
    EXPECT_EQ(asked, std::vector<Text>{u"C:\\win"});
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it has to be ruled
    // out before that bit means anything.
    const DWORD attributes = GetFileAttributesW(own.c_str());
    // Created only for the fallback (the writable case comes first).
    EXPECT_EQ(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
              !c.windowsWritable);
  }
  // RemoveDirectoryW removes only empty folders, so the inner one goes first.
  RemoveDirectoryW(own.c_str());
  RemoveDirectoryW(std::wstring(appData.begin(), appData.end()).c_str());
}

TEST(Win32Platform, CaptionTextIsMeasuredAndRenderedThroughGdi) {
  Win32Platform p;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(p.measureText(u"Hello & goodbye", w, h));
  EXPECT_GT(w, 40);
  EXPECT_GE(h, 10);
  EXPECT_LE(h, 24);
  TextMask mask;
  ASSERT_TRUE(p.renderText(u"Hello & goodbye", w, h, mask));
  // Each mask byte is 0 or 1, so the sum is the number of set pixels. The two bounds below reject
  // both a nearly blank mask and a completely filled one.
  size_t set = 0;
  for (uint8_t b : mask.bits) {
    EXPECT_LE(b, 1);
    set += b;
  }
  EXPECT_GT(set, 20u);
  EXPECT_LT(set, mask.bits.size());
  int32_t ampW = 0, ampH = 0;
  ASSERT_TRUE(p.measureText(u"&", ampW, ampH));
  EXPECT_GT(ampW, 0);  // drawn as itself, not taken as a mnemonic prefix
}

TEST(Win32Platform, NamedEventsKeepTheirKinds) {
  Win32Platform p;
  const std::string prefix = "KOLAMO_TEST_" + std::to_string(GetCurrentProcessId());
  auto autoEvent = p.createEvent(prefix + "_AUTO", false, false);
  auto manual = p.createEvent(prefix + "_MANUAL", true, false);
  ASSERT_TRUE(autoEvent && manual);
  // The auto-reset event comes first on purpose. When several are set, the wait is expected to
  // report the lowest index, so with the manual event in front the auto-reset one would never be
  // seen.
  NamedEvent* both[] = {autoEvent.get(), manual.get()};
  // 9 is no valid index, so a wait that reports a signal without storing an index is caught.
  size_t which = 9;
  EXPECT_EQ(p.waitForAny(both, 0, which), WaitResult::timeout);
  autoEvent->set();
  manual->set();
  EXPECT_EQ(p.waitForAny(both, 0, which), WaitResult::signalled);
  EXPECT_EQ(which, 0u);
  EXPECT_EQ(p.waitForAny(both, 0, which), WaitResult::signalled);
  EXPECT_EQ(which, 1u);  // the auto-reset one was consumed, the manual one stays
  EXPECT_EQ(p.waitForAny(both, 0, which), WaitResult::signalled);
  EXPECT_EQ(which, 1u);
}

TEST(Win32Platform, FilesAndFoldersUseWidePaths) {
  Win32Platform p;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  Text folder = Text(temp, temp + wcslen(temp)) + u"kolamo-\u00e9t\u00e9-" +
                textFromUtf8(std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(CreateDirectoryW(std::wstring(folder.begin(), folder.end()).c_str(), nullptr));
  // The accented folder name and the Chinese file name do not both fit a usual ANSI code page, so
  // a narrow-character path anywhere in the backend would break the test.
  const Text file = folder + u"\\\u4e2d.png";
  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(p.appendToFile(file, bytes));
  auto listing = p.listDirectory(folder);
  ASSERT_TRUE(listing);
  DirectoryEntry e;
  bool found = false;
  while (listing->next(e) == ListStep::entry) found |= e.name == u"\u4e2d.png";
  EXPECT_TRUE(found);
  auto out = p.createReplacement(file);
  ASSERT_TRUE(out);
  // One byte replaces three: had commit only overwritten the start of the file, the read below
  // would return 9, 2, 3.
  const uint8_t replacement[] = {9};
  ASSERT_TRUE(out->write(replacement));
  ASSERT_TRUE(out->commit());
  const auto read = p.readWholeFile(file, 100);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::vector<uint8_t>{9});
  DeleteFileW(std::wstring(file.begin(), file.end()).c_str());
  RemoveDirectoryW(std::wstring(folder.begin(), folder.end()).c_str());
}

}  // namespace
}  // namespace kolamo
