// The names of the output file's named temporaries, the same on both backends: a prefix
// (".kolamo-" on POSIX; "~kolamo-" on Windows, with ".tmp" after the name), then the host, the
// process id and a number, each after a '-'. Earlier versions wrote no host ("PID-N"). What a
// run may remove of the temporaries it finds beside its output follows from the name.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace kolamo {

// The host part's bound. A temporary's name never includes the output's, so with it the name
// stays far inside the 255-byte limit of a name whatever the output is called (at most 8 + 63 +
// 1 + 10 + 1 + 9 bytes, and ".tmp" on Windows).
inline constexpr size_t kMaxTemporaryHostUnits = 63;

// A machine's name as temporaries carry it: ASCII letters in lower case, digits, '.', '_' and
// '-' kept, any other unit a '_', cut to kMaxTemporaryHostUnits; "_" for an empty name.
Text temporaryHost(TextView machineName);

// This machine's name as temporaries carry it (the host name on POSIX, the computer name on
// Windows); "_" when the system gives none.
Text thisTemporaryHost();

struct TemporaryOwner {
  Text host;  // empty in a name of the earlier form
  uint64_t pid = 0;
};

// The owner named by what follows the prefix ("HOST-PID-N", or "PID-N" from earlier versions,
// with digits for PID and N); nullopt for any other name.
std::optional<TemporaryOwner> temporaryOwner(TextView afterPrefix);

// How long a temporary of the earlier form must have gone unwritten before it counts as
// abandoned: far longer than any run takes to write its output.
inline constexpr int64_t kEarlierFormGraceSeconds = 24 * 60 * 60;

// Whether a temporary that `owner` left may be removed by a run on `thisHost`: `processGone`
// tells whether the owner's process id names no process here, `secondsUnwritten` how long ago
// the file was last written.
bool isAbandonedTemporary(const TemporaryOwner& owner, TextView thisHost, bool processGone,
                          int64_t secondsUnwritten);

}  // namespace kolamo
