#include "platform/posix/x11_errors.h"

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

}  // namespace

void installQuietXErrorHandler() {
  static const bool installed = (XSetErrorHandler(recordError), true);
  (void)installed;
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
