// X protocol errors as results: Xlib's default handler would end the process on the first one.
#pragma once

#include <X11/Xlib.h>

namespace kolamo {

// Installs, once per process, error handlers that record errors instead of printing and exiting.
void installQuietXErrorHandler();

// Connects to `name` (null: $DISPLAY) with nothing written to stderr, so that a lost connection
// later makes calls fail instead of ending the process and sets `*lost` (which must outlive the
// connection); null when no connection is made. A lost connection answers queries with
// garbage: check `*lost` before using it again, and only close it.
::Display* openDisplayQuietly(const char* name, bool* lost);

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
