// Named events on Windows: kernel events, shared by every process of the session.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/native_platform.h"
#include "platform/server_events.h"
#include "platform/win32/win32_wide.h"

namespace kolamo {
namespace {

class Win32Event : public NamedEvent {
 public:
  explicit Win32Event(HANDLE h) : handle(h) {}
  ~Win32Event() override { CloseHandle(handle); }
  bool set() override { return SetEvent(handle) != 0; }
  bool reset() override { return ResetEvent(handle) != 0; }
  HANDLE handle;
};

}  // namespace

std::unique_ptr<NamedEvent> Win32Platform::createEvent(std::string_view name, bool manualReset,
                                                       bool initialState) {
  std::wstring w(name.begin(), name.end());
  // A test run's scope is appended to the kernel name, so its events are never the user's.
  wchar_t value[64] = {};
  const std::string_view variable = kTestEventScopeVariable;
  const std::wstring wideVariable(variable.begin(), variable.end());
  const DWORD got = GetEnvironmentVariableW(wideVariable.c_str(), value, 64);
  if (got >= 64) return nullptr;
  const std::string narrow(value, value + got);
  const std::optional<std::string> scope = testEventScope(narrow);
  // Compared in place: two temporary strings here make GCC 12 at -O2 warn falsely
  // (-Wfree-nonheap-object).
  const bool keptByNarrowing = std::equal(value, value + got, narrow.begin(), narrow.end(),
                                          [](wchar_t wide, char c) { return wide == wchar_t(c); });
  if (!scope || !keptByNarrowing) {
    return nullptr;
  }
  if (!scope->empty()) w += L"-" + std::wstring(scope->begin(), scope->end());
  HANDLE h = CreateEventW(nullptr, manualReset, initialState, w.c_str());
  if (h == nullptr) return nullptr;
  return std::make_unique<Win32Event>(h);
}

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
  const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(events.size()), handles, FALSE,
                                         timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (r == WAIT_TIMEOUT) return WaitResult::timeout;
  if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + events.size()) {
    index = r - WAIT_OBJECT_0;
    return WaitResult::signalled;
  }
  return WaitResult::failed;
}

}  // namespace kolamo
