// The console on Windows (under Wine in CI): the console writer shows each message when it is
// written, and kolamo.exe on a console of its own shows its lines while it still runs, with names
// outside ASCII whole, and ends its stoponerr pause on a key.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_platform.h"
#include "support/run_process.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(60);  // a cap on waiting for a state, no timing

// The server events of every program this test binary starts carry a scope of their own, so a
// server of the user's never sees them; each file of the binary sets the same scope.
const bool kEventsScoped = [] {
  const std::wstring scope = L"win32-tests-" + std::to_wstring(GetCurrentProcessId());
  return SetEnvironmentVariableW(L"KOLAMO_TEST_EVENT_SCOPE", scope.c_str()) != 0;
}();

// A picture name of Greek and CJK letters, which no single-byte code page holds together.
const std::wstring kName = L"\u0394\u03b5\u03bb\u03c4\u03b1 \u6f22\u5b57.png";

std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// This process on a console, with its standard handles on it: a new console of its own, or the
// console of another process. The standard handles, and the console this process had, are
// given back at the end.
class AttachedConsole {
 public:
  explicit AttachedConsole(DWORD owner = 0) {
    for (int i = 0; i < 3; ++i) saved_[i] = GetStdHandle(kStandard[i]);
    hadConsole_ = GetConsoleWindow() != nullptr;
    FreeConsole();
    if (owner == 0) {
      if (!AllocConsole()) return;
      if (HWND window = GetConsoleWindow()) ShowWindow(window, SW_HIDE);
    } else {
      // The console is there once the owner has started; it does not go while the owner waits.
      const auto end = std::chrono::steady_clock::now() + kPatience;
      while (!AttachConsole(owner)) {
        if (std::chrono::steady_clock::now() > end) return;
        Sleep(10);
      }
    }
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    output_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                          0, nullptr);
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    SetStdHandle(STD_INPUT_HANDLE, input_);
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
    SetStdHandle(STD_ERROR_HANDLE, output_);
  }
  ~AttachedConsole() {
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    FreeConsole();
    if (hadConsole_) AttachConsole(ATTACH_PARENT_PROCESS);
    for (int i = 0; i < 3; ++i) SetStdHandle(kStandard[i], saved_[i]);
  }
  AttachedConsole(const AttachedConsole&) = delete;
  AttachedConsole& operator=(const AttachedConsole&) = delete;

  bool attached() const {
    DWORD mode = 0;
    return GetConsoleMode(output_, &mode) && GetConsoleMode(input_, &mode);
  }

  // The rows of the screen buffer up to the cursor's, each without its trailing blanks and ended
  // by '\n'. A letter two cells wide is read once.
  std::wstring screen() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_, &info)) return L"";
    std::vector<CHAR_INFO> cells(static_cast<size_t>(info.dwSize.X));
    std::wstring text;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      SMALL_RECT row{0, y, static_cast<SHORT>(info.dwSize.X - 1), y};
      if (!ReadConsoleOutputW(output_, cells.data(), COORD{info.dwSize.X, 1}, COORD{0, 0}, &row)) {
        return L"";
      }
      std::wstring line;
      for (const CHAR_INFO& cell : cells) {
        if ((cell.Attributes & COMMON_LVB_TRAILING_BYTE) == 0) line += cell.Char.UnicodeChar;
      }
      line.erase(line.find_last_not_of(L' ') + 1);
      text += line + L'\n';
    }
    return text;
  }

  // Reads the screen until `text` shows on it (with `atCursor`, as its last text before the
  // cursor); false if it never does.
  bool waitForText(const std::wstring& text, bool atCursor = false) const {
    const auto shown = [&] {
      const std::wstring now = screen();
      return atCursor ? now.size() >= text.size() &&
                            now.compare(now.size() - text.size(), text.size(), text) == 0
                      : now.find(text) != std::wstring::npos;
    };
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!shown()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Sleep(10);
    }
    return true;
  }

  // One key pressed and released, as the keyboard would put it into the console's input.
  bool pressKey(wchar_t key) const {
    INPUT_RECORD events[2] = {};
    for (int i = 0; i < 2; ++i) {
      events[i].EventType = KEY_EVENT;
      events[i].Event.KeyEvent.bKeyDown = i == 0;
      events[i].Event.KeyEvent.wRepeatCount = 1;
      events[i].Event.KeyEvent.wVirtualKeyCode = VkKeyScanW(key) & 0xFF;
      events[i].Event.KeyEvent.uChar.UnicodeChar = key;
    }
    DWORD written = 0;
    return WriteConsoleInputW(input_, events, 2, &written) && written == 2;
  }

 private:
  static constexpr DWORD kStandard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE saved_[3] = {};
  bool hadConsole_ = false;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;
};

// kolamo.exe started on a new console of its own (hidden, and wide enough that no line of these
// runs wraps), which this process reads. A run still going at the end is ended.
class ConsoleRun {
 public:
  ConsoleRun(const std::vector<std::string>& args, const std::string& cwd) {
    // The words of these runs are ASCII without quotes.
    std::wstring line = L'"' + fs::path(KOLAMO_BINARY).wstring() + L'"';
    for (const std::string& word : args) line += L" \"" + fs::path(word).wstring() + L'"';
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USECOUNTCHARS;
    si.wShowWindow = SW_HIDE;
    si.dwXCountChars = 200;
    si.dwYCountChars = 300;
    const std::wstring dir = fs::path(cwd).wstring();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        dir.c_str(), &si, &process_)) {
      return;
    }
    console_.emplace(process_.dwProcessId);
  }
  ~ConsoleRun() {
    if (process_.hProcess == nullptr) return;
    if (running()) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, INFINITE);
    }
    console_.reset();
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;

  bool started() const { return console_ && console_->attached(); }
  const AttachedConsole& console() const { return *console_; }
  std::string screen() const { return utf8(console_->screen()); }  // for failure messages

  bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit code once the program has ended; nullopt if it does not end.
  std::optional<DWORD> waitForEnd() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kPatience).count();
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION process_{};
  std::optional<AttachedConsole> console_;
};

std::string companion() {
  return (fs::path(KOLAMO_BINARY).parent_path() / "kolamo-signal.exe").generic_string();
}

TEST(Win32Console, EachMessageShowsWhenItIsWritten) {
  const AttachedConsole console;
  ASSERT_TRUE(console.attached());
  Win32Platform platform;  // its standard output is the console
  const Text name(kName.begin(), kName.end());
  struct Step {
    Text written;
    std::wstring screen;
  };
  const Step steps[] = {
      {u"Scanning pics...\n", L"Scanning pics...\n\n"},
      {u"Chose #0: pics\\" + name + u"\n", L"Scanning pics...\nChose #0: pics\\" + kName + L"\n\n"},
      // A message without its line's end shows too, as a prompt does before its wait.
      {u"Press Enter to continue.",
       L"Scanning pics...\nChose #0: pics\\" + kName + L"\nPress Enter to continue.\n"},
  };
  for (const Step& step : steps) {
    platform.writeOut(step.written);  // and no flush
    EXPECT_EQ(console.screen(), step.screen) << utf8(console.screen());
  }
}

TEST(OnAConsole, TheServersLinesShowWhileItRunsWithNamesWhole) {
  ASSERT_TRUE(kEventsScoped);
  TempDir dir;
  const fs::path pics = fs::path(dir.path()) / "pics";
  fs::create_directories(pics);
  fs::copy_file(fs::path(KOLAMO_SOURCE_DIR) / "samples" / "dusk.png", pics / kName);
  ASSERT_EQ(runProcess({companion(), "reset"}, dir.path(), 30).exitCode, 0);
  ConsoleRun server({"Server", "path=pics", "outwidth=64", "outheight=48"}, dir.path());
  ASSERT_TRUE(server.started());
  // The scan's lines and the events' are on the console while the server waits for a trigger.
  const std::wstring waiting =
      L"Scanning pics...\n\n1 files found. (0 skipped)\n"
      L"Creating event handle KOLAMO_EVENT_TRIGGER\n"
      L"Creating event handle KOLAMO_EVENT_COMPLETE\n"
      L"Creating event handle KOLAMO_EVENT_TERMINATE\n";
  ASSERT_TRUE(server.console().waitForText(waiting)) << server.screen();
  EXPECT_TRUE(server.running());
  // One run, whose lines show with the picture's name as it is on disk; the server goes on.
  EXPECT_EQ(runProcess({companion(), "run", "--timeout", "20000"}, dir.path(), 30).exitCode, 0);
  EXPECT_TRUE(server.console().waitForText(L"Chose #0: pics\\" + kName + L"\nImage:  360 x 240\n"))
      << server.screen();
  EXPECT_TRUE(server.console().waitForText(
      L"1 total pictures read, 0 dupes, 0 blank, 0 flipped, 0 files failed/discarded\n"))
      << server.screen();
  EXPECT_TRUE(server.running());
  EXPECT_EQ(runProcess({companion(), "terminate"}, dir.path(), 30).exitCode, 0);
  const std::optional<DWORD> code = server.waitForEnd();
  ASSERT_TRUE(code.has_value()) << server.screen();
  EXPECT_EQ(*code, 0u) << server.screen();
}

TEST(OnAConsole, TheStoponerrPauseEndsOnAKey) {
  TempDir dir;
  fs::create_directories(fs::path(dir.path()) / "pics");
  ConsoleRun run({"path=pics", "outwidth=8", "outheight=8", "stoponerr"}, dir.path());
  ASSERT_TRUE(run.started());
  const std::wstring pause = L"That's an error.\n\nError code 10 - Press Enter to continue.\n";
  // The prompt waits for the key with the cursor behind it.
  ASSERT_TRUE(run.console().waitForText(pause, true)) << run.screen();
  EXPECT_TRUE(run.running());
  ASSERT_TRUE(run.console().pressKey(L'x'));  // one key, no Enter
  const std::optional<DWORD> code = run.waitForEnd();
  ASSERT_TRUE(code.has_value()) << "a single key did not end the pause\n" << run.screen();
  EXPECT_EQ(*code, 10u);
  const std::wstring prompt = L"Press Enter to continue.";
  const std::wstring screen = run.console().screen();
  ASSERT_NE(screen.find(prompt), std::wstring::npos) << run.screen();
  EXPECT_EQ(screen.substr(screen.find(prompt) + prompt.size()), L"\n\n") << "the key was echoed";
}

}  // namespace
}  // namespace kolamo::testing
