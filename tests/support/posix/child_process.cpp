/*
 * Spawns a program with its output on one pipe, or on two when errors are wanted apart, and
 * gathers what it writes until the streams end or the deadline passes. The child is then reaped,
 * which yields its exit code and peak memory. If a pipe or the spawn fails, the result is returned
 * as it was constructed.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace kolamo {

ChildResult runChildProcess(const std::vector<std::string>& args, const std::string& cwd,
                            int timeoutSeconds, const std::vector<std::string>& extraEnv,
                            const ChildOutputSink& onOutput, bool errorApart) {
  ChildResult result;
  int pipeFds[2];
  int errFds[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes on 1
  // and 2 do not carry the flag.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  if (errorApart && ::pipe2(errFds, O_CLOEXEC) != 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errorApart ? errFds[1] : pipeFds[1], 2);
  // The directory changes before the program is executed, so a relative args[0] is resolved from
  // cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Only the part before "=" is compared: an extra "PATH=/x" drops the inherited PATH entry, so
    // the name does not occur twice.
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extraEnv) {
      replaced = replaced || std::string_view(x).substr(0, x.find('=')) == name;
    }
    if (!replaced) envStrings.emplace_back(entry);
  }
  for (const std::string& e : extraEnv) envStrings.push_back(e);
  std::vector<char*> envp;
  // Pointers are taken only once envStrings is complete, since growing the vector could move the
  // strings they point into.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent must give up its write ends, or the reads below would never reach end of file.
  if (errorApart) ::close(errFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    if (errorApart) ::close(errFds[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buf[65536];
  for (;;) {
    // Worked out afresh in each round, so that steady output cannot push the deadline back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // A stream that has ended is polled no more (a negative descriptor is skipped).
    pollfd p[2] = {{pipeFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
    if (p[0].fd < 0 && p[1].fd < 0) break;
    // Nothing ready and an interrupted poll both lead back to the deadline check.
    if (::poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a bare hang-up included, because it is the read returning 0
      // that closes the stream.
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(p[i].fd);
        (i == 0 ? pipeFds[0] : errFds[0]) = -1;
        continue;
      }
      const std::string_view piece(buf, static_cast<size_t>(n));
      (i == 0 ? result.out : result.err).append(piece);
      // The sink runs on the calling thread and gets standard output, with errors mixed in unless
      // they are kept apart. Pieces break wherever a read ended, not at lines.
      if (i == 0 && onOutput) onOutput(piece);
    }
  }
  if (pipeFds[0] >= 0) ::close(pipeFds[0]);
  if (errFds[0] >= 0) ::close(errFds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) == pid) {
    result.peakMemoryBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // kept in KiB
  }
  // A child ended by a signal has no exit code, so the field keeps its initial value, as it does
  // after a timeout.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace kolamo
