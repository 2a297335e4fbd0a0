/*
 * Starts a wallpaper program directly, without a shell, and polls it until it exits or the time is
 * up. Only an exit status of 0 counts as success.
 */
#include "platform/posix/pcmanfm_wallpaper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <vector>

extern char** environ;

namespace kolamo {

bool runWallpaperProgram(const std::string& program, const std::string& file,
                         const std::string& mode, std::string& why) {
  std::vector<std::string> args{program, "--set-wallpaper=" + file, "--wallpaper-mode=" + mode};
  std::vector<char*> argv;
  // argv points into the strings of `args`, which must therefore stay unchanged until the spawn;
  // the null added next ends the list.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    why = program + " cannot be run";
    return false;
  }
  // Polled in short steps: the wait must not outlast the program, nor hang on one that stays.
  int status = 0;
  // 1000 steps of 10 ms make up the 10 seconds. waitpid with WNOHANG returns 0 while the program
  // runs.
  for (int step = 0; step < 1000; ++step) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      why = program + " failed";
      return false;
    }
    // An interrupted call is tried again; another error would only repeat, so the loop ends.
    if (done < 0 && errno != EINTR) break;
    timespec pause{0, 10 * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  why = program + " did not finish";
  return false;
}

}  // namespace kolamo
