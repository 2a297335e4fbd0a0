// Starting another program and collecting what it prints: used by the tests of the real
// binaries, on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kolamo {

struct ChildResult {
  int exitCode = -1000;  // the low byte of the exit status; -1000 when killed or not started
  std::string out;       // standard output and standard error together, as bytes
  bool timedOut = false;
  uint64_t peakMemoryBytes = 0;  // the child's largest resident set; 0 where it is not known
};

// Runs `args` (UTF-8; args[0] is the program) in `cwd` with standard input empty, adding
// `extraEnv` ("NAME=value", an empty value removes nothing but sets it empty); kills the child
// after `timeoutSeconds`.
ChildResult runChildProcess(const std::vector<std::string>& args, const std::string& cwd,
                            int timeoutSeconds, const std::vector<std::string>& extraEnv);

}  // namespace kolamo
