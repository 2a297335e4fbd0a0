// A runtime folder of the test's own (POSIX): the events of every process started while it lives
// go to a table no other test and no server of the user shares.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/run_process.h"

namespace kolamo::testing {

// Points XDG_RUNTIME_DIR of this process (and so of its children) at a fresh private folder for
// the object's life, then puts back what was there.
class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder() {
    ::chmod(dir_.path().c_str(), 0700);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  ~PrivateRuntimeFolder() {
    if (previous_) {
      ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
  PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace kolamo::testing
