// kolamo-signal: drives a kolamo server through its three named events, from a shell or a script.
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console.h"
#include "platform/native_platform.h"
#include "platform/server_events.h"

namespace {

using kolamo::Console;
using kolamo::NamedEvent;
using kolamo::Platform;
using kolamo::WaitResult;

enum ExitCode : int { kDone = 0, kTimedOut = 1, kUsageError = 2, kUnavailable = 3, kNoServer = 4 };

enum class Command { trigger, terminate, waitComplete, run, reset, help, version };

struct Request {
  Command command = Command::help;
  // parseMilliseconds refuses negative input, so only leaving out --timeout gives an unlimited
  // wait. 0 is a real limit that has already run out.
  int32_t timeoutMs = -1;  // below 0: no time limit
};

using EventKind = kolamo::ServerEventKind;
// References to the shared definitions, not copies, so this tool uses the same event names and
// reset kinds as other code built on them.
constexpr const EventKind& kTrigger = kolamo::kTriggerEvent;
constexpr const EventKind& kComplete = kolamo::kCompleteEvent;
constexpr const EventKind& kTerminate = kolamo::kTerminateEvent;

constexpr std::u16string_view kHelp =
    u"Usage: kolamo-signal COMMAND [--timeout MS]\n"
    u"Drives a kolamo server started with 'Server' through its named events.\n"
    u"\n"
    u"Commands:\n"
    u"  trigger                       request one run (sets KOLAMO_EVENT_TRIGGER)\n"
    u"  terminate                     stop the server (sets KOLAMO_EVENT_TERMINATE)\n"
    u"  wait-complete [--timeout MS]  wait until a run completes (KOLAMO_EVENT_COMPLETE)\n"
    u"  run [--timeout MS]            request one run and wait until it completes\n"
    u"  reset                         clear all three events\n"
    u"  --help                        show this text\n"
    u"  --version                     show the version\n"
    u"\n"
    u"Without --timeout a wait has no time limit.\n"
    u"Exit codes: 0 done, 1 timed out, 2 usage error, 3 events unavailable,\n"
    u"4 no server holds the events (trigger: the trigger would be lost).\n";

// Matches the whole word and respects case. The array size must equal the number of rows: a larger
// one would add blank rows, and an empty argument would then match one of them as trigger.
std::optional<Command> commandNamed(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Command>, 8> kCommands{{
      {"trigger", Command::trigger},
      {"terminate", Command::terminate},
      {"wait-complete", Command::waitComplete},
      {"run", Command::run},
      {"reset", Command::reset},
      {"--help", Command::help},
      {"-h", Command::help},
      {"--version", Command::version},
  }};
  for (const auto& [name, command] : kCommands) {
    if (word == name) return command;
  }
  return std::nullopt;
}

// A time-out in milliseconds: decimal digits only, at most INT32_MAX.
std::optional<int32_t> parseMilliseconds(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars accepts a minus sign, so it is refused here, "-0" included. "5s" fails because ptr
  // stops before the end, and 2147483648 because it is out of range. The empty test comes first so
  // that text[0] exists.
  if (text.empty() || text[0] == '-' || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

void usageError(Console& console, std::string_view detail) {
  console.print(u"kolamo-signal: %s\nTry 'kolamo-signal --help'.\n", {detail});
}

// Nullopt after printing the reason when the words do not form a request.
std::optional<Request> parseRequest(Console& console, int argc, char** argv) {
  if (argc < 2) {
    usageError(console, "missing command");
    return std::nullopt;
  }
  const std::optional<Command> command = commandNamed(argv[1]);
  if (!command) {
    usageError(console, "unknown command");
    return std::nullopt;
  }
  Request request{*command, -1};
  // Only these two commands take --timeout. After any other it stays unread and is reported as an
  // unexpected argument.
  const bool waits = request.command == Command::waitComplete || request.command == Command::run;
  int i = 2;
  if (waits && i < argc && std::string_view(argv[i]) == "--timeout") {
    // The bound is checked before argv[i + 1] is read, so a --timeout at the very end gets the
    // same message as a bad number.
    const std::optional<int32_t> ms = i + 1 < argc ? parseMilliseconds(argv[i + 1]) : std::nullopt;
    if (!ms) {
      usageError(console, "--timeout needs a number of milliseconds");
      return std::nullopt;
    }
    request.timeoutMs = *ms;
    // Steps over the option and its value. For "run --timeout 500" argc is 4 and i goes from 2 to
    // 4, so nothing is left over; a further word would be refused below.
    i += 2;
  }
  if (i < argc) {
    usageError(console, "unexpected argument");
    return std::nullopt;
  }
  return request;
}

class Signaller {
 public:
  Signaller(Platform& platform, Console& console, int32_t timeoutMs)
      : platform_(platform), console_(console), timeoutMs_(timeoutMs) {}

  // Opens the event as the server does; null after printing why. An open that could not be done
  // within the command's time-out (another process held the events' lock) is a time-out.
  std::unique_ptr<NamedEvent> open(const EventKind& kind) {
    auto event = platform_.createEvent(kind.name, kind.manualReset, false);
    if (event) return event;
    if (timeoutMs_ >= 0 &&
        std::chrono::steady_clock::now() >= start_ + std::chrono::milliseconds(timeoutMs_)) {
      timedOut_ = true;
      console_.print(u"kolamo-signal: timed out after %d ms opening %s\n", {timeoutMs_, kind.name});
    } else {
      failed(u"cannot open the event", kind);
    }
    return event;
  }

  // Prints "kolamo-signal: WHAT NAME", with the cause the platform gives.
  void failed(const char16_t* what, const EventKind& kind) {
    const kolamo::Text cause = platform_.eventFailure();
    if (cause.empty()) {
      console_.print(u"kolamo-signal: %s %s\n", {what, kind.name});
    } else {
      console_.print(u"kolamo-signal: %s %s (%s)\n", {what, kind.name, cause});
    }
  }

  // Meaningful only after open has returned null, since that is where timedOut_ is set.
  int unavailable() const { return timedOut_ ? kTimedOut : kUnavailable; }

  bool set(NamedEvent& event, const EventKind& kind) {
    if (event.set()) return true;
    failed(u"cannot set the event", kind);
    return false;
  }

  bool reset(NamedEvent& event, const EventKind& kind) {
    if (event.reset()) return true;
    failed(u"cannot reset the event", kind);
    return false;
  }

  int set(const EventKind& kind) {
    auto event = open(kind);
    if (!event) return unavailable();
    return set(*event, kind) ? kDone : kUnavailable;
  }

  // A server holds its three events while it lives, and only a server holds TERMINATE for longer
  // than a command takes: without it, a trigger would be lost.
  int trigger() {
    auto event = open(kTrigger);
    if (!event) return unavailable();
    if (platform_.eventExists(kTerminate.name) == false) {
      console_.print(u"kolamo-signal: no server holds the events; the trigger is lost\n");
      return kNoServer;
    }
    return set(*event, kTrigger) ? kDone : kUnavailable;
  }

  int waitFor(NamedEvent& event, const EventKind& kind, int32_t timeoutMs) {
    std::array<NamedEvent*, 1> events{&event};
    size_t index = 0;
    switch (platform_.waitForAny(events, timeoutMs, index)) {
      case WaitResult::signalled:
        return kDone;
      case WaitResult::timeout:
        console_.print(u"kolamo-signal: timed out after %d ms waiting for %s\n",
                       {timeoutMs, kind.name});
        return kTimedOut;
      case WaitResult::failed:
        break;
    }
    const kolamo::Text cause = platform_.eventFailure();
    if (cause.empty()) {
      console_.print(u"kolamo-signal: waiting for %s failed\n", {kind.name});
    } else {
      console_.print(u"kolamo-signal: waiting for %s failed (%s)\n", {kind.name, cause});
    }
    return kUnavailable;
  }

  int waitComplete(int32_t timeoutMs) {
    auto complete = open(kComplete);
    return complete ? waitFor(*complete, kComplete, timeoutMs) : unavailable();
  }

  // A completion nobody collected belongs to an earlier run: it is cleared before the trigger
  // so the wait ends with a run that began after this request.
  int run(int32_t timeoutMs) {
    auto complete = open(kComplete);
    auto trigger = complete ? open(kTrigger) : nullptr;
    if (!trigger) return unavailable();
    if (!reset(*complete, kComplete) || !set(*trigger, kTrigger)) return kUnavailable;
    return waitFor(*complete, kComplete, timeoutMs);
  }

  int resetAll() {
    for (const EventKind* kind : {&kTrigger, &kComplete, &kTerminate}) {
      auto event = open(*kind);
      if (!event) return unavailable();
      if (!reset(*event, *kind)) return kUnavailable;
    }
    return kDone;
  }

 private:
  Platform& platform_;
  Console& console_;
  int32_t timeoutMs_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool timedOut_ = false;
};

int perform(Signaller& signaller, Console& console, const Request& request) {
  switch (request.command) {
    case Command::trigger:
      return signaller.trigger();
    case Command::terminate:
      return signaller.set(kTerminate);
    case Command::waitComplete:
      return signaller.waitComplete(request.timeoutMs);
    case Command::run:
      return signaller.run(request.timeoutMs);
    case Command::reset:
      return signaller.resetAll();
    case Command::version:
      console.print(u"kolamo-signal %s\n", {std::string_view(KOLAMO_VERSION)});
      return kDone;
    case Command::help:
      break;
  }
  console.print(kHelp);
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  kolamo::NativePlatform platform;
  Console console(platform);
  const std::optional<Request> request = parseRequest(console, argc, argv);
  // The time-out covers the whole command, also a lock on the events that another process holds.
  if (request && request->timeoutMs >= 0) platform.limitEventWaits(request->timeoutMs);
  Signaller signaller(platform, console, request ? request->timeoutMs : -1);
  // Without a request parseRequest has already printed the reason, so only the status is left to
  // set. The flush follows so that it covers every message.
  const int status = request ? perform(signaller, console, *request) : kUsageError;
  platform.flushOut();
  return status;
}
