// Starting another program and collecting what it prints: used by the tests of the real
// binaries, on every platform.
#pragma once

#include <string>
#include <vector>

namespace kolamo {

struct ChildResult {
  int exitCode = -1000;  // the low byte of the exit status; -1000 when killed or not started
  std::string out;       // standard output and standard error together, as bytes
  std::string err;       // standard error alone when it was asked for apart (then not in `out`)
  bool timedOut = false;
};

// Runs `args` (UTF-8; args[0] is the program) in `cwd` with standard input empty, adding
// `extraEnv` ("NAME=value", an empty value removes nothing but sets it empty); kills the child
// after `timeoutSeconds`. With `errorApart` standard error is collected in `err` (POSIX only;
// Windows keeps both in `out`).
ChildResult runChildProcess(const std::vector<std::string>& args, const std::string& cwd,
                            int timeoutSeconds, const std::vector<std::string>& extraEnv,
                            bool errorApart = false);

}  // namespace kolamo
