// X protocol errors as results: Xlib's default handler would end the process on the first one.
#pragma once

#include <X11/Xlib.h>

namespace kolamo {

// Installs, once per process, an error handler that records errors instead of exiting.
void installQuietXErrorHandler();

// Watches one connection for errors caused by the requests made while it lives.
class XErrorTrap {
 public:
  explicit XErrorTrap(::Display* x);
  // Waits for the server to process everything sent so far; true when any of it failed.
  bool failed();

 private:
  ::Display* x_;
  unsigned long firstSerial_;
};

}  // namespace kolamo
