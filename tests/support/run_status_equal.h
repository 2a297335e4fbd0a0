// RunStatus values compared whole in tests: how the run is to end, its code and what could not
// be had.
#pragma once

#include <cstring>

#include "platform/run_status.h"

namespace kolamo {

inline bool operator==(const RunStatus& a, const RunStatus& b) {
  return a.end == b.end && a.code == b.code && a.bytes == b.bytes &&
         std::strcmp(a.what, b.what) == 0;
}

}  // namespace kolamo
