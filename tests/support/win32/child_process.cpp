/*
 * Starts a program through CreateProcessW, which takes one command line and one environment block,
 * so the words are quoted and the variables merged first. Standard output and error share a single
 * pipe and both land in result.out. A second thread drains that pipe while the calling thread
 * waits for the process with a time limit. If the pipe or the process cannot be created, the
 * result is returned as it was constructed.
 */
#include "support/child_process.h"

#include <windows.h>

#include <cwchar>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/text.h"

namespace kolamo {
namespace {

std::wstring wideUtf8(const std::string& s) {
  const Text t = textFromUtf8(s);
  return std::wstring(t.begin(), t.end());
}

// Quotes one word so that CommandLineToArgvW gives it back unchanged.
std::wstring quoted(const std::wstring& word) {
  // Backslashes are literal where no quote follows, so such a word needs no escaping. An empty
  // word must still be quoted, or it would vanish from the line.
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: the doubled ones read back as n and the last
    // escapes the quote. One backslash and a quote thus become three backslashes and a quote.
    // Before other characters the run is written unchanged.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// Names compare without regard to case, as Windows does.
bool sameName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment block with `extraEnv` replacing or adding variables, for
// CreateProcessW; this process's own environment stays as it is.
std::wstring environmentWith(const std::vector<std::string>& extraEnv) {
  std::vector<std::wstring> extra;
  for (const std::string& e : extraEnv) extra.push_back(wideUtf8(e));
  auto nameOf = [](std::wstring_view entry) {
    // Entries such as "=C:=C:\\" begin with '=': their name runs to the second one.
    return entry.substr(0, entry.find(L'=', 1));
  };
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  // The block is a row of null-terminated strings ended by an empty one, so each step goes past
  // one string and its terminator.
  for (const wchar_t* p = strings; p != nullptr && *p != L'\0'; p += std::wcslen(p) + 1) {
    const std::wstring_view entry(p);
    bool replaced = false;
    for (const std::wstring& x : extra) replaced = replaced || sameName(nameOf(x), nameOf(entry));
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  if (strings != nullptr) FreeEnvironmentStringsW(strings);
  for (const std::wstring& x : extra) block.append(x).push_back(L'\0');
  // This second null, after the last entry's own, marks the end of the block.
  block.push_back(L'\0');
  return block;
}

}  // namespace

ChildResult runChildProcess(const std::vector<std::string>& args, const std::string& cwd,
                            int timeoutSeconds, const std::vector<std::string>& extraEnv,
                            const ChildOutputSink& onOutput, bool) {
  ChildResult result;
  const std::wstring environment = environmentWith(extraEnv);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  // The pipe was made with both ends inheritable; the child is to receive only the write end.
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
  std::wstring env = environment;
  // CreateProcessW may write into the command line, hence the mutable buffer. Handle inheritance
  // has to be on for the three standard handles to reach the child, and the flag says that the
  // block is in wide characters.
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     env.data(), dir.c_str(), &si, &pi);
  // While this process held a write end, the reader would never see the pipe close.
  CloseHandle(writeEnd);
  CloseHandle(nul);
  if (!started) {
    CloseHandle(readEnd);
    return result;
  }
  // Reading must go on during the wait: a child that fills the pipe blocks in its write and would
  // not exit. The sink is therefore called on this thread, not on the caller's.
  std::thread reader([&] {
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) {
      result.out.append(buf, got);
      if (onOutput) onOutput(std::string_view(buf, got));
    }
  });
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_TIMEOUT) {
    result.timedOut = true;
    TerminateProcess(pi.hProcess, 1);
    // Termination is only requested by the call above, so this waits until the process is really
    // gone.
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  // The thread writes to result and uses readEnd, so it has to finish before either is let go. It
  // ends when the last copy of the write end is closed.
  reader.join();
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  // Keeps the low eight bits, the range WEXITSTATUS gives on POSIX: 259 becomes 3 and -1 becomes
  // 255.
  if (!result.timedOut) result.exitCode = static_cast<int>(code & 0xFF);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(readEnd);
  return result;
}

}  // namespace kolamo
