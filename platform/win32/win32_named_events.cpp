// Named events on Windows: kernel events, shared by every process of the session.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/native_platform.h"
#include "platform/server_events.h"
#include "platform/win32/win32_wide.h"

namespace kolamo {
namespace {

thread_local std::string failureText;

void noteSystemFailure(const char* call) {
  failureText =
      std::string(call) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

class Win32Event : public NamedEvent {
 public:
  explicit Win32Event(HANDLE h) : handle(h) {}
  ~Win32Event() override { CloseHandle(handle); }
  bool set() override { return succeeded(SetEvent(handle) != 0, "SetEvent"); }
  bool reset() override { return succeeded(ResetEvent(handle) != 0, "ResetEvent"); }
  HANDLE handle;

 private:
  static bool succeeded(bool ok, const char* call) {
    failureText.clear();
    if (!ok) noteSystemFailure(call);
    return ok;
  }
};

// The kernel name of the event `name`: a test run's scope is appended, so its events are never
// the user's. Nullopt when the scope variable holds a value that cannot be part of a name.
std::optional<std::wstring> kernelName(std::string_view name) {
  std::wstring w(name.begin(), name.end());
  wchar_t value[64] = {};
  const std::string_view variable = kTestEventScopeVariable;
  const std::wstring wideVariable(variable.begin(), variable.end());
  const std::string refused =
      std::string(variable) + " holds a value that cannot be part of a name";
  const DWORD got = GetEnvironmentVariableW(wideVariable.c_str(), value, 64);
  if (got >= 64) {
    failureText = refused;
    return std::nullopt;
  }
  const std::string narrow(value, value + got);
  const std::optional<std::string> scope = testEventScope(narrow);
  // Compared in place: two temporary strings here make GCC 12 at -O2 warn falsely
  // (-Wfree-nonheap-object).
  const bool keptByNarrowing = std::equal(value, value + got, narrow.begin(), narrow.end(),
                                          [](wchar_t wide, char c) { return wide == wchar_t(c); });
  if (!scope || !keptByNarrowing) {
    failureText = refused;
    return std::nullopt;
  }
  if (!scope->empty()) w += L"-" + std::wstring(scope->begin(), scope->end());
  return w;
}

}  // namespace

std::unique_ptr<NamedEvent> Win32Platform::createEvent(std::string_view name, bool manualReset,
                                                       bool initialState) {
  failureText.clear();
  const std::optional<std::wstring> w = kernelName(name);
  if (!w) return nullptr;
  HANDLE h = CreateEventW(nullptr, manualReset, initialState, w->c_str());
  if (h == nullptr) {
    noteSystemFailure("CreateEventW");
    return nullptr;
  }
  return std::make_unique<Win32Event>(h);
}

std::optional<bool> Win32Platform::eventExists(std::string_view name) {
  failureText.clear();
  const std::optional<std::wstring> w = kernelName(name);
  if (!w) return std::nullopt;
  HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, w->c_str());
  if (h != nullptr) {
    CloseHandle(h);
    return true;
  }
  if (GetLastError() == ERROR_FILE_NOT_FOUND) return false;
  noteSystemFailure("OpenEventW");
  return std::nullopt;
}

Text Win32Platform::eventFailure() { return textFromUtf8(failureText); }

// Kernel events take no lock that another process can hold: each wait has its own time-out.
void Win32Platform::limitEventWaits(int32_t) {}

WaitResult Win32Platform::waitForAny(std::span<NamedEvent* const> events, int32_t timeoutMs,
                                     size_t& index) {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS) return WaitResult::failed;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] == nullptr) return WaitResult::failed;
    handles[i] = static_cast<Win32Event*>(events[i])->handle;
  }
  failureText.clear();
  const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(events.size()), handles, FALSE,
                                         timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (r == WAIT_TIMEOUT) return WaitResult::timeout;
  if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + events.size()) {
    index = r - WAIT_OBJECT_0;
    return WaitResult::signalled;
  }
  if (r == WAIT_FAILED) noteSystemFailure("WaitForMultipleObjects");
  return WaitResult::failed;
}

}  // namespace kolamo
