// The command line: keyword matching, values, confirmations, checks and the usage text.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace kolamo {

struct Kolamo;

// Sets the start-up defaults and reads k.arguments (from the second word on) into k.settings,
// which nothing writes after it: the options that cannot apply together (pages beside monitors,
// quadrants or a server) are settled here, with their warning.
// On an option error the messages are printed and k.exitStatus is set (ExitCode::optionError).
void parseCommandLine(Kolamo& k);

void printUsage(Kolamo& k);

// The program's own folder from its first word: the directory part with its trailing
// separator, or "." when there is none.
Text programFolderOf(TextView programPath, char16_t separator);

// A signed decimal value: leading white space, an optional sign, digits; no digits give 0.
// Values beyond the 32-bit range are held at its nearest end.
int32_t parseIntegerValue(TextView text);

// True when `word` begins with `keyword`, ASCII letters compared without regard to case.
inline bool matchesKeyword(TextView word, TextView keyword) {
  return startsWithFolded(word, keyword);
}

}  // namespace kolamo
