// The exit codes of the program, and how a step below the run driver asks for the run to end.
// Only the run driver ends a run: every other step returns a RunStatus and leaves the rest to it.
#pragma once

#include <cstdint>

namespace kolamo {

// The exit codes the program documents. returncount / returnfailed replace them by counts,
// which are not listed here.
enum class ExitCode : int32_t {
  ok = 0,
  optionError = 2,
  badQuadrantString = 5,
  badQuadrantDigits = 6,
  noPictures = 10,
  outputNotCreated = 20,
  outputNotWritten = 30,
  outOfMemory = 40,
  eventFailure = 50,
  noFreeSpace = 99,
  aborted = -1,  // 255 to the shell
};

constexpr int32_t exitNumber(ExitCode code) { return static_cast<int32_t>(code); }

// What a step reports to the run driver: go on, or end the run in one of three ways.
struct RunStatus {
  enum class End : uint8_t {
    none,           // go on
    setExitStatus,  // end through setExitStatus with `code` (the pause, the count replacements)
    abortNow,       // end at once with `code`
    outOfMemory,    // `what` of `bytes` could not be had: reported and ended with the out-of-memory
                    // code
  };
  End end = End::none;
  ExitCode code = ExitCode::ok;
  const char* what = "";
  uint64_t bytes = 0;

  bool ending() const { return end != End::none; }

  static RunStatus proceed() { return {}; }
  static RunStatus setExitStatus(ExitCode c) { return {End::setExitStatus, c}; }
  static RunStatus abortNow(ExitCode c) { return {End::abortNow, c}; }
  static RunStatus outOfMemory(const char* what, uint64_t bytes) {
    return {End::outOfMemory, ExitCode::outOfMemory, what, bytes};
  }
};

}  // namespace kolamo
