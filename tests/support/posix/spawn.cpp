/*
 * Turns a request into one posix_spawn call. The streams and folder become file actions that the
 * child carries out in the order added, and the arguments and environment become null-terminated
 * pointer arrays over local copies.
 */
#include "support/posix/spawn.h"

#include <fcntl.h>
#include <spawn.h>

#include <string_view>

extern char** environ;

namespace kolamo::testing {
namespace {

// This process's environment with `extra` replacing or adding variables.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Whole names are compared: an extra "A=1" drops "A=2" but keeps "AB=3".
    for (const std::string& x : extra) {
      replaced = replaced || std::string_view(x).substr(0, x.find('=')) == name;
    }
    if (!replaced) all.emplace_back(entry);
  }
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

// The pointers refer into `strings`, which must stay alive and unchanged while they are used.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t spawnProcess(const SpawnRequest& request) {
  if (request.args.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (request.outputFd >= 0) {
    // The copies dup2 makes lack the close-on-exec flag, so they survive into the program although
    // the caller's pipe ends do not.
    posix_spawn_file_actions_adddup2(&actions, request.outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions,
                                     request.errorFd >= 0 ? request.errorFd : request.outputFd, 2);
  } else if (!request.outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, request.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, request.fileMode);
    // Sharing one open file, and so one offset, keeps the two streams from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Added after the opens, so a relative outputFile is resolved against this process's folder, not
  // cwd.
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());
  std::vector<std::string> args = request.args;
  std::vector<std::string> env = environmentWith(request.extraEnv);
  const std::vector<char*> argv = pointersTo(args);
  const std::vector<char*> envp = pointersTo(env);
  pid_t pid = -1;
  const int rc = request.searchPath
                     ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
                     : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number, not -1, so only 0 means pid was set.
  return rc == 0 ? pid : -1;
}

}  // namespace kolamo::testing
