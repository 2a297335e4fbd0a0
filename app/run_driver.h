// The program's entry: start-up, the run loop (once, or once per server trigger), the exit.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace kolamo {

struct Kolamo;

// Runs the whole process over k.arguments and returns the exit status.
int32_t runKolamo(Kolamo& k);

// The generator's seed: the time plus the code units of every word but the last.
uint32_t seedFor(int64_t secondsSinceEpoch, const std::vector<Text>& arguments);

}  // namespace kolamo
