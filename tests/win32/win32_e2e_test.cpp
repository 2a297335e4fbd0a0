// kolamo.exe end to end on Windows (under Wine in CI): separators, the Windows folder, the
// wallpaper call, the Active Desktop and the named events driven from a second process.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/run_process.h"

namespace kolamo::testing {
namespace {

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// A folder "pics" holding one sample picture.
void addPicture(const TempDir& dir, const std::string& name = "pics/a.png") {
  std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
  std::filesystem::copy_file(std::string(KOLAMO_SOURCE_DIR) + "/samples/dusk.png", dir.file(name));
}

std::string companion() {
  return (std::filesystem::path(KOLAMO_BINARY).parent_path() / "kolamo-signal.exe").generic_string();
}

TEST(WindowsRun, PathsUseBackslashesInTheConsoleAndTheMap) {
  TempDir dir;
  addPicture(dir);
  const ProcessResult r = runKolamo(
      {"path=pics", "outwidth=64", "outheight=48", "outfile=out.bmp", "map=index.map"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Chose #0: pics\\a.png\n")) << r.out;
  EXPECT_EQ(dir.read("index.map").rfind("pics\\a.png|0|0|", 0), 0u) << dir.read("index.map");
  EXPECT_EQ(dir.read("out.bmp").substr(0, 2), "BM");
}

TEST(WindowsRun, DefaultOutputGoesToTheWindowsFolderAndBecomesTheWallpaper) {
  TempDir dir;
  addPicture(dir);
  wchar_t folder[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
  const std::wstring expected = std::wstring(folder, n) + L"\\Backdrop.bmp";
  DeleteFileW(expected.c_str());
  const ProcessResult r =
      runKolamo({"path=pics", "outwidth=64", "outheight=48", "background"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(GetFileAttributesW(expected.c_str()), INVALID_FILE_ATTRIBUTES);
  wchar_t wallpaper[1024] = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDESKWALLPAPER, 1024, wallpaper, 0));
  EXPECT_EQ(std::wstring(wallpaper), expected);
  // The shell's desktop object exists here but reports no items.
  EXPECT_TRUE(contains(r.out, "Active desktop refresh...\n0 items...\n")) << r.out;
}

TEST(WindowsServer, ACompanionProcessDrivesTheEvents) {
  TempDir dir;
  addPicture(dir);
  ASSERT_EQ(runProcess({companion(), "reset"}, dir.path(), 30).exitCode, 0);
  ProcessResult server;
  std::thread serverThread([&] {
    server = runKolamo({"Server", "path=pics", "outwidth=64", "outheight=48"}, dir.path(), 120);
  });
  // The server resets the events once it has scanned: a trigger sent before that is lost.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(runProcess({companion(), "run", "--timeout", "20000"}, dir.path(), 30).exitCode, 0);
  EXPECT_EQ(runProcess({companion(), "run", "--timeout", "20000"}, dir.path(), 30).exitCode, 0);
  EXPECT_EQ(runProcess({companion(), "terminate"}, dir.path(), 30).exitCode, 0);
  serverThread.join();
  EXPECT_EQ(server.exitCode, 0) << server.out;
  EXPECT_TRUE(contains(server.out, "Creating event handle KOLAMO_EVENT_TERMINATE\n"));
  EXPECT_TRUE(contains(server.out, "2 total pictures read")) << server.out;
}

}  // namespace
}  // namespace kolamo::testing
