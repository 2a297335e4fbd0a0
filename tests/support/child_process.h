// Starting another program and collecting what it prints: used by the tests of the real
// binaries, on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kolamo {

struct ChildResult {
  int exitCode = -1000;  // the low byte of the exit status; -1000 when killed or not started
  std::string out;       // standard output and standard error together, as bytes
  std::string err;       // standard error alone when it was asked for apart (then not in `out`)
  bool timedOut = false;
  uint64_t peakMemoryBytes = 0;  // the child's largest resident set; 0 where it is not known
};

// Called with each piece of the child's output as it arrives, from the collecting thread.
using ChildOutputSink = std::function<void(std::string_view)>;

// Runs `args` (UTF-8; args[0] is the program) in `cwd` with standard input empty, in this
// process's environment with `extraEnv` ("NAME=value") replacing or adding variables (an empty
// value sets it empty); kills the child after `timeoutSeconds`. `onOutput`, when given, sees the
// output as it comes. With `errorApart` standard error is collected in `err` instead (POSIX
// only; Windows keeps both in `out`), and `onOutput` sees standard output alone.
ChildResult runChildProcess(const std::vector<std::string>& args, const std::string& cwd,
                            int timeoutSeconds, const std::vector<std::string>& extraEnv,
                            const ChildOutputSink& onOutput = {}, bool errorApart = false);

}  // namespace kolamo
