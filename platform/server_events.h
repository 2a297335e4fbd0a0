// The three named events through which another program drives a kolamo server, with the kinds
// they are created with: kolamo and kolamo-signal both create them, so whichever process comes
// first makes the same event.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kolamo {

struct ServerEventKind {
  const char* name;
  bool manualReset;
};

inline constexpr ServerEventKind kTriggerEvent{"KOLAMO_EVENT_TRIGGER", false};
inline constexpr ServerEventKind kCompleteEvent{"KOLAMO_EVENT_COMPLETE", false};
inline constexpr ServerEventKind kTerminateEvent{"KOLAMO_EVENT_TERMINATE", true};

// The environment variable that gives a test run event names of its own, so a test suite never
// takes the triggers of a server the user runs, nor the reverse. Its name says what it is for;
// nothing else in the program reads the environment for events.
inline constexpr char kTestEventScopeVariable[] = "KOLAMO_TEST_EVENT_SCOPE";

// The scope a value of that variable gives: nullopt for a value that cannot safely be part of an
// object name (which the backends treat as events that cannot be had, so a typo never falls
// back to the user's own events), an empty string for an empty value (the user's events).
inline std::optional<std::string> testEventScope(std::string_view value) {
  if (value.size() > 32) return std::nullopt;
  for (char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) return std::nullopt;
  }
  return std::string(value);
}

}  // namespace kolamo
