// The key wait on a terminal: non-canonical, no echo, restored at the end, by a signal that ends
// the process and while a job-control stop holds it.
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/posix/posix_platform.h"

namespace kolamo {
namespace {

// Process-wide, as the terminal is: the signal handlers need them. The handlers run on the
// main thread, the one that waits (the workers block the signals: keepSignalsFromThisThread),
// so they never set the mode or a signal's action against each other.
termios savedMode{};
termios waitingMode{};
volatile sig_atomic_t waiting = 0;  // from beginKeyWait until endKeyWait

constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 3> kStopSignals{SIGTSTP, SIGTTIN, SIGTTOU};
std::array<struct sigaction, kEndingSignals.size()> previousEndingActions{};
std::array<struct sigaction, kStopSignals.size()> previousStopActions{};
struct sigaction previousContinueAction {};

// False while the terminal belongs to another process group, as when the shell has taken it
// back from a stopped run: its mode is then the shell's. A terminal that is not the controlling
// one (no foreground group to ask) is always ours to set.
bool ownsTerminal() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == ::getpgrp();
}

void setMode(const termios& mode) {
  if (ownsTerminal()) ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

// A signal that ends the process during the wait must not leave the terminal without echo: the
// mode is put back, then the signal is raised again with its default action.
void restoreAndReraise(int signal) {
  if (waiting) setMode(savedMode);
  waiting = 0;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void restoreAndStop(int signal);

void installStopHandler(int signal) {
  struct sigaction handler {};
  handler.sa_handler = restoreAndStop;
  sigemptyset(&handler.sa_mask);
  // SIGCONT is held until this handler returns. Its own handler sets the mode whether or not the
  // terminal is ours, which must happen where SIGTTOU is not blocked (in here it may be): in the
  // background the process is then stopped for the terminal instead of changing the shell's.
  sigaddset(&handler.sa_mask, SIGCONT);
  handler.sa_flags = SA_RESTART;
  ::sigaction(signal, &handler, nullptr);
}

// A stop (Ctrl-Z, or a job-control signal sent to the process) gives the user's shell a terminal
// with echo: the mode is put back, the process stops by the signal's default action, and once it
// goes on the key mode returns. The kernel discards the stop in an orphaned process group; the
// key mode then returns at once.
void restoreAndStop(int signal) {
  const int savedErrno = errno;
  if (waiting) setMode(savedMode);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
  ::raise(signal);
  installStopHandler(signal);
  if (waiting) setMode(waitingMode);
  errno = savedErrno;
}

// Going on after a stop of any kind (also an uncatchable SIGSTOP) takes the key mode again. In
// the background (`bg`) the terminal is not ours: setting its mode sends the process SIGTTOU,
// which stops it, mode untouched, until the shell hands the terminal back (`fg`).
void retakeKeyMode(int) {
  const int savedErrno = errno;
  if (waiting) ::tcsetattr(STDIN_FILENO, TCSANOW, &waitingMode);
  errno = savedErrno;
}

}  // namespace

// What a thread brings on itself (a fault, abort, a write to a closed pipe or past the file
// size limit) stays with it.
void keepSignalsFromThisThread() {
  sigset_t asynchronous;
  sigfillset(&asynchronous);
  for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGPIPE, SIGXFSZ}) {
    sigdelset(&asynchronous, own);
  }
  ::pthread_sigmask(SIG_BLOCK, &asynchronous, nullptr);
}

void PosixPlatform::beginKeyWait() {
  if (waiting || ::tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
  waitingMode = savedMode;
  waitingMode.c_lflag &= ~tcflag_t(ICANON | ECHO);
  waitingMode.c_cc[VMIN] = 1;
  waitingMode.c_cc[VTIME] = 0;
  waiting = 1;
  struct sigaction handler {};
  handler.sa_handler = restoreAndReraise;
  sigemptyset(&handler.sa_mask);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], &handler, &previousEndingActions[i]);
  }
  for (size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], nullptr, &previousStopActions[i]);
    // Ignored by whoever started the program (a shell without job control), it stays ignored.
    if (previousStopActions[i].sa_handler != SIG_IGN) installStopHandler(kStopSignals[i]);
  }
  handler.sa_handler = retakeKeyMode;
  handler.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &handler, &previousContinueAction);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &waitingMode) != 0) endKeyWait();
}

void PosixPlatform::endKeyWait() {
  if (!waiting) return;
  // The flag first: a SIGCONT from here on leaves the mode that is put back alone.
  waiting = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], &previousEndingActions[i], nullptr);
  }
  for (size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], &previousStopActions[i], nullptr);
  }
  ::sigaction(SIGCONT, &previousContinueAction, nullptr);
}

}  // namespace kolamo
