// kolamo.exe end to end on Windows (under Wine in CI): separators, the Windows folder, the
// wallpaper call, the Active Desktop and the named events driven from a second process.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/temporary_names.h"
#include "support/run_process.h"
#include "win32/long_folders.h"

namespace kolamo::testing {
namespace {

// Every process of this test run, and every program it starts, uses event names of its own, so
// the tests never meet a server of the user's (an empty scope gives the user's own names).
const bool kEventsScoped = [] {
  const std::wstring scope = L"win32-tests-" + std::to_wstring(GetCurrentProcessId());
  return SetEnvironmentVariableW(L"KOLAMO_TEST_EVENT_SCOPE", scope.c_str()) != 0;
}();
const std::vector<std::string> kUsersEvents{"KOLAMO_TEST_EVENT_SCOPE="};

// The wallpaper is one setting of the whole (Wine) session and the tests run as parallel
// processes: a test that sets it and reads it back holds this named mutex throughout.
class WallpaperLock {
 public:
  WallpaperLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\kolamo-tests-wallpaper")) {
    if (mutex_ != nullptr) WaitForSingleObject(mutex_, INFINITE);
  }
  ~WallpaperLock() {
    if (mutex_ == nullptr) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  WallpaperLock(const WallpaperLock&) = delete;
  WallpaperLock& operator=(const WallpaperLock&) = delete;
  bool held() const { return mutex_ != nullptr; }

 private:
  HANDLE mutex_;
};

// A kolamo server whose output is watched as it comes.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& args, const std::string& cwd,
                const std::vector<std::string>& env = {}) {
    std::vector<std::string> all{KOLAMO_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    thread_ = std::thread([this, all, cwd, env] {
      ProcessResult r = runProcess(all, cwd, 240, env, [this](std::string_view piece) {
        std::lock_guard<std::mutex> guard(mutex_);
        out_.append(piece);
        changed_.notify_all();
      });
      std::lock_guard<std::mutex> guard(mutex_);
      result_ = r;
      done_ = true;
      changed_.notify_all();
    });
  }
  ~ServerProcess() {
    if (thread_.joinable()) thread_.join();
  }

  // The server has reset its events and waits: its output is written when it begins to wait.
  bool waitReady() { return waitFor("Creating event handle KOLAMO_EVENT_TERMINATE\n"); }

  bool waitFor(const std::string& needle) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(60), [&] {
      return done_ || out_.find(needle) != std::string::npos;
    }) && out_.find(needle) != std::string::npos;
  }

  std::string output() {
    std::lock_guard<std::mutex> guard(mutex_);
    return out_;
  }

  // Waits for the end (the run's own time-out bounds it).
  ProcessResult finish() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  bool done_ = false;
  ProcessResult result_;
};

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// A folder "pics" holding one sample picture.
void addPicture(const TempDir& dir, const std::string& name = "pics/a.png") {
  std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
  std::filesystem::copy_file(std::string(KOLAMO_SOURCE_DIR) + "/samples/dusk.png", dir.file(name));
}

std::string companion() {
  return (std::filesystem::path(KOLAMO_BINARY).parent_path() / "kolamo-signal.exe")
      .generic_string();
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
  const WallpaperLock lock;
  ASSERT_TRUE(lock.held());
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
  // The shell's desktop object exists here but answers every call with "not implemented": the
  // refresh reports no items, and the run still ends normally after it.
  const std::string tail = "0 files failed/discarded\nActive desktop refresh...\n0 items...\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
}

// The shell keeps the name and reads the file later from elsewhere: a relative outfile= is
// handed over as an absolute path, while the printed lines keep the name as given.
TEST(WindowsRun, ARelativeOutputIsHandedToTheShellAsAnAbsolutePath) {
  const WallpaperLock lock;
  ASSERT_TRUE(lock.held());
  TempDir dir;
  addPicture(dir);
  std::filesystem::create_directories(dir.file("sub dir"));
  const ProcessResult r = runKolamo(
      {"path=pics", "outwidth=64", "outheight=48", "outfile=sub dir\\out.bmp", "background"},
      dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::wstring expected =
      std::filesystem::path(dir.file("sub dir/out.bmp")).make_preferred().wstring();
  wchar_t wallpaper[1024] = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDESKWALLPAPER, 1024, wallpaper, 0));
  EXPECT_EQ(std::wstring(wallpaper), expected);
  EXPECT_EQ(dir.read("sub dir/out.bmp").substr(0, 2), "BM");
}

TEST(WindowsRun, AnOutputHeldOpenWithoutSharingCannotBeOpened) {
  TempDir dir;
  addPicture(dir);
  dir.write("out.bmp", "previous");
  const std::wstring path = std::filesystem::path(dir.file("out.bmp")).wstring();
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProcessResult r =
      runKolamo({"path=pics", "outwidth=64", "outheight=48", "outfile=out.bmp"}, dir.path());
  CloseHandle(held);
  EXPECT_EQ(r.exitCode, 20) << r.out;
  EXPECT_TRUE(contains(r.out, "Can't open output file out.bmp - fatal error.\n")) << r.out;
  EXPECT_EQ(dir.read("out.bmp"), "previous");
  // Released, the same file is replaced.
  const ProcessResult again =
      runKolamo({"path=pics", "outwidth=64", "outheight=48", "outfile=out.bmp"}, dir.path());
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(dir.read("out.bmp").substr(0, 2), "BM");
}

size_t temporariesIn(const std::string& folder) {
  size_t n = 0;
  for (const std::string& name : namesIn(folder)) n += name.rfind("~kolamo-", 0) == 0;
  return n;
}

// The reserved device names, in any case and with any ending, also after a folder, are written
// in place as Linux writes /dev/null.
TEST(WindowsRun, DeviceNamesAreWrittenInPlace) {
  const std::vector<std::vector<std::string>> cases = {
      {"outfile=NUL"},
      {"outfile=nul.png"},
      {"outfile=NUL.bmp"},
      {"outfile=missing\\Nul.Png"},
      {"outfile=NUL", "atlas=nul"},
      {"outfile=NUL", "atlas=Nul.json", "map=NUL", "fillbuf=nul.bmp"},
  };
  for (const auto& outputs : cases) {
    TempDir dir;
    addPicture(dir);
    std::vector<std::string> args{"path=pics", "outwidth=64", "outheight=48"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    const ProcessResult r = runKolamo(args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << outputs.back() << "\n" << r.out;
    for (const char* failure : {"Write to", "Failed to", "Can't open"}) {
      EXPECT_FALSE(contains(r.out, failure)) << r.out;
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"pics"}) << outputs.back();
  }
}

// Another program holds the file open for reading and lets others read, write and delete it:
// the rename over it would fail, so the run refuses it when it opens it.
TEST(WindowsRun, AFileOpenElsewhereWithEverySharingIsRefused) {
  struct Case {
    const char* file;
    std::string option, message;
    int exitCode;
  };
  const Case cases[] = {
      {"out.bmp", "outfile=out.bmp", "Can't open output file out.bmp - fatal error.\n", 20},
      {"fill.bmp", "fillbuf=fill.bmp", "Failed to write fill buffer.\n", 0},
      {"a.json", "atlas=a.json", "Can't open output file a.json - fatal error.\n", 20},
  };
  for (const Case& c : cases) {
    TempDir dir;
    addPicture(dir);
    dir.write(c.file, "previous");
    const std::wstring path = std::filesystem::path(dir.file(c.file)).wstring();
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<std::string> args{"path=pics", "outwidth=64", "outheight=48", "outfile=out.bmp"};
    if (c.option != "outfile=out.bmp") args.push_back(c.option);
    const ProcessResult r = runKolamo(args, dir.path());
    CloseHandle(held);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.option << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_EQ(dir.read(c.file), "previous");
    EXPECT_EQ(temporariesIn(dir.path()), 0u);
  }
}

TEST(WindowsRun, AReplacedOutputKeepsItsAttributes) {
  constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  TempDir dir;
  addPicture(dir);
  for (const char* name : {"out.bmp", "fill.bmp"}) {
    dir.write(name, "previous");
    ASSERT_TRUE(SetFileAttributesW(std::filesystem::path(dir.file(name)).wstring().c_str(),
                                   kShown | FILE_ATTRIBUTE_ARCHIVE));
  }
  const ProcessResult r =
      runKolamo({"path=pics", "outwidth=64", "outheight=48", "outfile=out.bmp", "fillbuf=fill.bmp"},
                dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  for (const char* name : {"out.bmp", "fill.bmp"}) {
    EXPECT_EQ(dir.read(name).substr(0, 2), "BM") << name;
    const DWORD attributes =
        GetFileAttributesW(std::filesystem::path(dir.file(name)).wstring().c_str());
    EXPECT_EQ(attributes & (kShown | FILE_ATTRIBUTE_ARCHIVE), kShown | FILE_ATTRIBUTE_ARCHIVE)
        << name;
  }
  // Read-only, the output is refused before it is written.
  const std::wstring locked = std::filesystem::path(dir.file("out.bmp")).wstring();
  ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string before = dir.read("out.bmp");
  const ProcessResult refused =
      runKolamo({"path=pics", "outwidth=64", "outheight=48", "outfile=out.bmp"}, dir.path());
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(refused.exitCode, 20) << refused.out;
  EXPECT_TRUE(contains(refused.out, "Can't open output file out.bmp - fatal error.\n"));
  EXPECT_EQ(dir.read("out.bmp"), before);
}

// Paths past 260 units (the program takes up to 1023), relative and absolute, for the pictures
// and every file written. Wine takes such paths anyway; real Windows only in their full,
// extended-length form.
TEST(WindowsRun, PathsPastTheOldLimitWork) {
  TempDir dir;
  const LongFolder removed(dir.file(std::string(100, 'a')));
  const std::string deep =
      std::string(100, 'a') + "\\" + std::string(100, 'b') + "\\" + std::string(100, 'c');
  addPicture(dir, deep + "/pics/a.png");
  const std::string absolute = std::filesystem::path(dir.file(deep)).make_preferred().string();
  ASSERT_GT(absolute.size(), 300u);
  for (const std::string& base : {deep, absolute}) {
    const ProcessResult r =
        runKolamo({"path=" + base + "\\pics", "outwidth=64", "outheight=48",
                   "outfile=" + base + "\\out.png", "map=" + base + "\\out.map",
                   "fillbuf=" + base + "\\fill.bmp", "atlas=" + base + "\\out.json"},
                  dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Chose #0: " + base + "\\pics\\a.png\n")) << r.out;
    EXPECT_EQ(dir.read(deep + "/out.png").substr(1, 3), "PNG");
    EXPECT_EQ(dir.read(deep + "/out.map").rfind(base + "\\pics\\a.png|0|0|", 0), 0u);
    EXPECT_EQ(dir.read(deep + "/fill.bmp").substr(0, 2), "BM");
    EXPECT_TRUE(contains(dir.read(deep + "/out.json"), "\"frames\""))
        << dir.read(deep + "/out.json");
    // pics and the four files, no temporary
    EXPECT_EQ(namesIn(dir.file(deep)).size(), 5u)
        << ::testing::PrintToString(namesIn(dir.file(deep)));
  }
}

TEST(WindowsRun, LongOutputNamesAndTemporariesOfEndedRuns) {
  TempDir dir;
  addPicture(dir);
  // The process id of a run that no longer exists.
  PROCESS_INFORMATION ended{};
  STARTUPINFOW si{};
  si.cb = sizeof si;
  wchar_t command[] = L"cmd.exe /c exit 0";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &si, &ended));
  WaitForSingleObject(ended.hProcess, INFINITE);
  CloseHandle(ended.hThread);
  CloseHandle(ended.hProcess);
  const std::string gone = std::to_string(ended.dwProcessId);
  const std::string live = std::to_string(GetCurrentProcessId());
  const std::string host = osBytesFromText(thisTemporaryHost());
  constexpr auto kLongAgo = std::chrono::hours(48);  // beyond the grace of the earlier form
  struct Case {
    const char* what;
    std::string name;
    std::chrono::hours age;
    bool removed;
  };
  const Case cases[] = {
      {"this computer, ended run", "~kolamo-" + host + "-" + gone + "-0.tmp", {}, true},
      {"this computer, live run", "~kolamo-" + host + "-" + live + "-1.tmp", kLongAgo, false},
      // A run on another computer sharing the folder: its process id may be free here.
      {"other computer", "~kolamo-elsewhere-" + gone + "-2.tmp", kLongAgo, false},
      // Earlier versions wrote no computer name: the file may be another computer's.
      {"earlier form, unwritten long", "~kolamo-" + gone + "-3.tmp", kLongAgo, true},
      {"earlier form, written just now", "~kolamo-" + gone + "-4.tmp", {}, false},
  };
  for (const Case& c : cases) {
    dir.write(c.name, "left behind");
    std::filesystem::last_write_time(dir.file(c.name),
                                     std::filesystem::file_time_type::clock::now() - c.age);
  }
  // 250 bytes: a temporary name built from it would pass the 255-byte limit of a name.
  const std::string name = std::string(246, 'o') + ".bmp";
  const ProcessResult r =
      runKolamo({"path=pics", "outwidth=64", "outheight=48", "outfile=" + name}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(dir.read(name).substr(0, 2), "BM");
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::exists(dir.file(c.name)), !c.removed) << c.what << ": " << c.name;
  }
}

// A plain top-level window away from the screen's corner that paints nothing of its own.
HWND blankWindow(int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KolamoTestTarget";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 300, 200, width,
                                height, nullptr, nullptr, wc.hInstance, nullptr);
  MSG message;  // shown once its first messages are handled
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  return window;
}

TEST(WindowsRun, EachPictureIsPaintedIntoTheGivenWindow) {
  TempDir dir;
  addPicture(dir);  // 360 x 240, so it fills a 60 x 40 output
  constexpr int kW = 60, kH = 40, kRow = kW * 3;
  HWND window = blankWindow(kW, kH);
  ASSERT_NE(window, nullptr);
  const std::string handle = std::to_string(reinterpret_cast<uintptr_t>(window));
  const ProcessResult r =
      runKolamo({"path=pics", "outwidth=" + std::to_string(kW), "outheight=" + std::to_string(kH),
                 "outfile=out.bmp", "hwnd=" + handle},
                dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_TRUE(contains(r.out, "Output size: 60 x 40\nDraw at: 0,0\n")) << r.out;
  // The window shows what the output file holds (stored bottom-up, blue first). Wine keeps what
  // another process paints apart from the owner's own copy of the window, so it is read back
  // from the screen.
  const std::string bmp = dir.read("out.bmp");
  ASSERT_EQ(bmp.size(), 54u + kRow * kH);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  int differing = 0;
  for (int y = 0; y < kH; y += 3) {
    for (int x = 0; x < kW; x += 7) {
      const size_t at = 54 + size_t(kH - 1 - y) * kRow + size_t(x) * 3;
      const COLORREF expected = RGB(uint8_t(bmp[at + 2]), uint8_t(bmp[at + 1]), uint8_t(bmp[at]));
      differing += GetPixel(screen, origin.x + x, origin.y + y) != expected;
    }
  }
  ReleaseDC(nullptr, screen);
  DestroyWindow(window);
  EXPECT_EQ(differing, 0);
}

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(WindowsRun, MonitorsComeFromTheSystemAndTheVersionDecidesTheImageOffset) {
  if (!underWine()) GTEST_SKIP() << "sets the reported Windows version through Wine's registry";
  TempDir dir;
  addPicture(dir);
  // Wine reports the Windows version that its registry names for the program's file name.
  const std::string name = "kolamo-win10-" + std::to_string(GetCurrentProcessId()) + ".exe";
  std::filesystem::copy_file(KOLAMO_BINARY, dir.file(name));
  const std::wstring key =
      L"Software\\Wine\\AppDefaults\\" + std::wstring(name.begin(), name.end());
  const wchar_t version[] = L"win10";
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Version", REG_SZ, version, sizeof version),
      ERROR_SUCCESS);
  const std::vector<std::string> args{"path=pics", "monitors", "outfile=out.bmp"};
  std::vector<std::string> win10{dir.file(name)};
  win10.insert(win10.end(), args.begin(), args.end());
  const ProcessResult later = runProcess(win10, dir.path());
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  const ProcessResult earlier = runKolamo(args, dir.path());

  const std::string detected = "\nDetected 1 monitors, with overall size of " +
                               std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " x " +
                               std::to_string(GetSystemMetrics(SM_CYSCREEN)) + "\n\n";
  const std::string win8 = "* Detected Win8 or above, adjusting image offset to left edge 0,0\n";
  EXPECT_EQ(earlier.exitCode, 0) << earlier.out;
  EXPECT_TRUE(contains(earlier.out, detected)) << earlier.out;
  EXPECT_FALSE(contains(earlier.out, win8)) << earlier.out;
  EXPECT_EQ(later.exitCode, 0) << later.out;
  EXPECT_TRUE(contains(later.out, detected + win8)) << later.out;
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(WindowsServer, ACompanionProcessDrivesTheEvents) {
  ASSERT_TRUE(kEventsScoped);
  TempDir dir;
  addPicture(dir);
  ASSERT_EQ(runProcess({companion(), "reset"}, dir.path(), 30).exitCode, 0);
  ServerProcess server({"Server", "path=pics", "outwidth=64", "outheight=48"}, dir.path());
  // The server resets the events once it has scanned: a trigger sent before that is lost.
  ASSERT_TRUE(server.waitReady()) << server.output();
  EXPECT_EQ(runProcess({companion(), "run", "--timeout", "20000"}, dir.path(), 30).exitCode, 0);
  EXPECT_EQ(runProcess({companion(), "run", "--timeout", "20000"}, dir.path(), 30).exitCode, 0);
  EXPECT_EQ(runProcess({companion(), "terminate"}, dir.path(), 30).exitCode, 0);
  const ProcessResult result = server.finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_TRUE(contains(result.out, "2 total pictures read")) << result.out;
  // Each run refreshes the desktop and the server goes on to the next.
  EXPECT_EQ(countOf(result.out, "Active desktop refresh...\n0 items...\n"), 2u) << result.out;
}

// A trigger that no server would see says so, before the server and after it ended.
TEST(WindowsServer, ATriggerWithoutAServerSaysSo) {
  ASSERT_TRUE(kEventsScoped);
  TempDir dir;
  addPicture(dir);
  const std::string lost = "kolamo-signal: no server holds the events; the trigger is lost\n";
  const ProcessResult before = runProcess({companion(), "trigger"}, dir.path(), 30);
  EXPECT_EQ(before.exitCode, 4);
  EXPECT_EQ(before.out, lost);
  ServerProcess server({"Server", "path=pics", "outwidth=64", "outheight=48"}, dir.path());
  ASSERT_TRUE(server.waitReady()) << server.output();
  EXPECT_EQ(runProcess({companion(), "trigger"}, dir.path(), 30).exitCode, 0);
  ASSERT_TRUE(server.waitFor("total pictures read")) << server.output();
  EXPECT_EQ(runProcess({companion(), "terminate"}, dir.path(), 30).exitCode, 0);
  EXPECT_EQ(server.finish().exitCode, 0);
  const ProcessResult after = runProcess({companion(), "trigger"}, dir.path(), 30);
  EXPECT_EQ(after.exitCode, 4);
  EXPECT_EQ(after.out, lost);
}

// Under nodupes one picture is drawn and then only ever found again as a copy of itself: each
// run ends once the restarted list runs out again.
TEST(WindowsServer, ARunOfCopiesOnlyEndsAtTheSecondExhaustion) {
  ASSERT_TRUE(kEventsScoped);
  TempDir dir;
  addPicture(dir);
  ASSERT_EQ(runProcess({companion(), "reset"}, dir.path(), 30).exitCode, 0);
  ServerProcess server({"Server", "path=pics", "mosaic", "nodupes", "noscale", "outwidth=400",
                        "outheight=300", "map=live.map"},
                       dir.path());
  ASSERT_TRUE(server.waitReady()) << server.output();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(runProcess({companion(), "run", "--timeout", "20000"}, dir.path(), 30).exitCode, 0)
        << server.output();
  }
  EXPECT_EQ(runProcess({companion(), "terminate"}, dir.path(), 30).exitCode, 0);
  const ProcessResult result = server.finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(countOf(result.out, "No more images to choose from! Going with what we have.\n"), 3u)
      << result.out;
  EXPECT_EQ(countOf(dir.read("live.map"), "\r\n"), 6u) << dir.read("live.map");
}

// The user's own server runs with the plain event names while the server tests run: it sees
// none of their triggers, and its own still reach it.
TEST(BesideAUsersServer, TheServerTestsLeaveItsEventsAlone) {
  TempDir dir;
  addPicture(dir);
  ServerProcess users({"Server", "path=pics", "outwidth=64", "outheight=48"}, dir.path(),
                      kUsersEvents);
  ASSERT_TRUE(users.waitReady()) << users.output();
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::string selfPath = std::filesystem::path(self).string();
  const ProcessResult suite =
      runProcess({selfPath, "--gtest_filter=WindowsServer.*"}, dir.path(), 200);
  EXPECT_EQ(suite.exitCode, 0) << suite.out;
  EXPECT_TRUE(contains(suite.out, "[  PASSED  ]")) << suite.out;
  EXPECT_EQ(countOf(users.output(), "Chose #"), 0u) << users.output();
  EXPECT_EQ(
      runProcess({companion(), "run", "--timeout", "20000"}, dir.path(), 30, kUsersEvents).exitCode,
      0);
  EXPECT_EQ(runProcess({companion(), "terminate"}, dir.path(), 30, kUsersEvents).exitCode, 0);
  const ProcessResult result = users.finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(countOf(result.out, "Chose #"), 1u) << result.out;
}

TEST(Win32Programs, DeclareThemselvesAwareOfLongPaths) {
  const std::filesystem::path folder = std::filesystem::path(KOLAMO_BINARY).parent_path();
  for (const char* program : {"kolamo.exe", "kolamo-signal.exe", "kolamo-sheet.exe"}) {
    HMODULE module = LoadLibraryExW((folder / program).wstring().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << program;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // manifest
    ASSERT_NE(found, nullptr) << program;
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string manifest(bytes, SizeofResource(module, found));
    FreeLibrary(module);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">true</longPathAware>"),
              std::string::npos)
        << program;
  }
}

}  // namespace
}  // namespace kolamo::testing
