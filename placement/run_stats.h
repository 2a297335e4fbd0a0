// The counters of a run that the statistics line and the exit status report.
#pragma once

#include <cstdint>

namespace kolamo {

struct RunStats {
  int32_t picturesRead = 0;
  int32_t duplicates = 0;
  int32_t blanks = 0;
  int32_t flipped = 0;
  int32_t failed = 0;
};

}  // namespace kolamo
