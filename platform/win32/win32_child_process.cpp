/*
 * Runs a command to its end or its time limit and collects what it prints. The words are quoted
 * into one command line, the child starts with its output and error streams on one pipe, and a
 * thread empties that pipe while the caller waits for the process. If the pipe or the process
 * cannot be created, the result comes back as it was initialised.
 */
#include <windows.h>

#include <thread>

#include "platform/child_process.h"
#include "platform/text.h"

namespace kolamo {
namespace {

std::wstring wideUtf8(const std::string& s) {
  const Text t = textFromUtf8(s);
  return std::wstring(t.begin(), t.end());
}

// Quotes one word so that CommandLineToArgvW gives it back unchanged.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are doubled only in front of a quote, with one more to escape it: one backslash
    // and a quote become three and a quote.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes are doubled too.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

ChildResult runChildProcess(const std::vector<std::string>& args, const std::string& cwd,
                            int timeoutSeconds, const std::vector<std::string>& extraEnv, bool) {
  ChildResult result;
  for (const std::string& e : extraEnv) {
    const size_t eq = e.find('=');
    if (eq != std::string::npos) {
      SetEnvironmentVariableW(wideUtf8(e.substr(0, eq)).c_str(), wideUtf8(e.substr(eq + 1)).c_str());
    }
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  std::wstring line;
  for (const std::string& a : args) line += (line.empty() ? L"" : L" ") + quoted(wideUtf8(a));
  PROCESS_INFORMATION pi{};
  const std::wstring dir = wideUtf8(cwd);
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      dir.c_str(), &si, &pi);
  // While this process holds a write end, the reader would never see the end of the pipe.
  CloseHandle(writeEnd);
  CloseHandle(nul);
  if (!started) {
    CloseHandle(readEnd);
    return result;
  }
  // Reading runs beside the wait, as a child that fills the pipe would block and never exit.
  std::thread reader([&] {
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) result.out.append(buf, got);
  });
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_TIMEOUT) {
    result.timedOut = true;
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  reader.join();
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  // Only the low byte is kept, so an exit code of -1 arrives as 255.
  if (!result.timedOut) result.exitCode = static_cast<int>(code & 0xFF);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(readEnd);
  return result;
}

}  // namespace kolamo
