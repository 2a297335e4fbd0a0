// Starting a program from the POSIX tests: the one place that builds posix_spawn's file actions,
// argument list and environment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kolamo::testing {

struct SpawnRequest {
  std::vector<std::string> args;  // args[0] is the program's path, or its name with searchPath
  std::string cwd;                // empty: this process's folder
  // Standard output and error go to `outputFd` (standard error to `errorFd` when that is set),
  // else to the file `outputFile`, created or emptied with `fileMode`, else to /dev/null.
  int outputFd = -1;
  int errorFd = -1;
  std::string outputFile;
  mode_t fileMode = 0600;
  // "NAME=value": replaces the variable of this process's environment, or adds it.
  std::vector<std::string> extraEnv;
  bool searchPath = false;  // args[0] is looked up on PATH
};

// Starts the program with standard input from /dev/null; its process id, or -1 when it could
// not be started.
pid_t spawnProcess(const SpawnRequest& request);

}  // namespace kolamo::testing
