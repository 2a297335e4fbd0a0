// The key wait on a terminal: non-canonical, no echo, restored at the end or by a signal.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "platform/posix/posix_platform.h"

namespace kolamo {
namespace {

// Process-wide, as the terminal is: the signal handler needs them.
termios savedMode{};
volatile sig_atomic_t modeChanged = 0;

constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, kEndingSignals.size()> previousActions{};

// A signal that ends the process during the wait must not leave the terminal without echo: the
// mode is put back, then the signal is raised again with its default action.
void restoreAndReraise(int signal) {
  if (modeChanged) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  modeChanged = 0;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

void PosixPlatform::beginKeyWait() {
  if (modeChanged || ::tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
  struct sigaction handler {};
  handler.sa_handler = restoreAndReraise;
  sigemptyset(&handler.sa_mask);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], &handler, &previousActions[i]);
  }
  termios waiting = savedMode;
  waiting.c_lflag &= ~tcflag_t(ICANON | ECHO);
  waiting.c_cc[VMIN] = 1;
  waiting.c_cc[VTIME] = 0;
  modeChanged = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &waiting) != 0) endKeyWait();
}

void PosixPlatform::endKeyWait() {
  if (!modeChanged) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  modeChanged = 0;
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  }
}

}  // namespace kolamo
