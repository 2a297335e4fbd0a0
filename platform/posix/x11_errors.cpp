#include "platform/posix/x11_errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace kolamo {
namespace {

// Only the latest error is kept: traps are used on one connection at a time, one after another.
::Display* erroredDisplay = nullptr;
unsigned long erroredSerial = 0;
bool anyError = false;

int recordError(::Display* x, XErrorEvent* event) {
  erroredDisplay = x;
  erroredSerial = event->serial;
  anyError = true;
  return 0;
}

// Xlib would print the lost connection and then exit; the exit handler below takes that over.
int ignoreLostConnection(::Display*) { return 0; }
void markLost(::Display*, void* lost) { *static_cast<bool*>(lost) = true; }

// xcb writes a server's refusal reason straight to stderr; it goes to /dev/null meanwhile.
class SilencedStderr {
 public:
  SilencedStderr() : saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
    std::fflush(stderr);
    const int null = saved_ < 0 ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~SilencedStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  int saved_;
};

}  // namespace

void installQuietXErrorHandler() {
  static const bool installed =
      (XSetErrorHandler(recordError), XSetIOErrorHandler(ignoreLostConnection), true);
  (void)installed;
}

::Display* openDisplayQuietly(const char* name, bool* lost) {
  *lost = false;
  installQuietXErrorHandler();
  ::Display* x = nullptr;
  {
    SilencedStderr silenced;
    x = XOpenDisplay(name);
  }
  if (x != nullptr) XSetIOErrorExitHandler(x, markLost, lost);
  return x;
}

XErrorTrap::XErrorTrap(::Display* x) : x_(x), firstSerial_(0) {
  installQuietXErrorHandler();
  // Earlier errors, of this connection or of a closed one at the same address, are not ours.
  XSync(x, False);
  anyError = false;
  firstSerial_ = NextRequest(x);
}

bool XErrorTrap::failed() {
  XSync(x_, False);
  return anyError && erroredDisplay == x_ && erroredSerial >= firstSerial_;
}

}  // namespace kolamo
