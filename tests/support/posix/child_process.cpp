/*
 * Runs a program to its end or its deadline and collects what it prints. The child writes into one
 * pipe, or two when errors are kept apart, while this process polls the read ends, appends each
 * piece to the result and passes standard output on to the callback. Once the streams end or time
 * runs out, the child is reaped and its exit code and peak memory are recorded.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/posix/spawn.h"

namespace kolamo {

ChildResult runChildProcess(const std::vector<std::string>& args, const std::string& cwd,
                            int timeoutSeconds, const std::vector<std::string>& extraEnv,
                            const ChildOutputSink& onOutput, bool errorApart) {
  ChildResult result;
  int pipeFds[2];
  // Stays -1 without errorApart, so poll skips the slot and the closes below pass over it.
  int errFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  if (errorApart && ::pipe2(errFds, O_CLOEXEC) != 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return result;
  }
  testing::SpawnRequest request;
  request.args = args;
  request.cwd = cwd;
  request.outputFd = pipeFds[1];
  request.errorFd = errorApart ? errFds[1] : -1;
  request.extraEnv = extraEnv;
  const pid_t pid = testing::spawnProcess(request);
  ::close(pipeFds[1]);
  // While this process held a write end, read would never report end of file.
  if (errorApart) ::close(errFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    if (errorApart) ::close(errFds[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buf[65536];
  for (;;) {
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
    // A time-out or an interrupting signal loops back, where the time left is worked out afresh.
    if (::poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents, so remaining bytes are read before read returns 0.
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(p[i].fd);
        (i == 0 ? pipeFds[0] : errFds[0]) = -1;
        continue;
      }
      const std::string_view piece(buf, static_cast<size_t>(n));
      (i == 0 ? result.out : result.err).append(piece);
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
  // A child ended by a signal keeps the default exitCode.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace kolamo
