// The text of a quadrant string: the working copy, the weight sums and the shuffle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/random.h"
#include "platform/text.h"

namespace kolamo {

// The most code units of the option's text that the layout reads.
inline constexpr size_t kMaxQuadrantChars = 255;

// The copy the layout works on: the first 255 code units, cut at the first space.
Text cutQuadrantString(TextView text);

// The weight sum of one level from `pos` up to the first "]" or space or the end, skipping any
// group met on the way; nullopt when a character other than a digit, bracket or space comes
// first.
std::optional<int32_t> quadrantWeightSum(TextView text, size_t pos);

// Reorders `text` in place with as many passes as it has characters, each drawing two positions
// from the generator and swapping the items there when both are digits on the same level:
// top-level digits carry their groups along, digits inside a group stay in it.
void shuffleQuadrants(Text& text, Random& random);

}  // namespace kolamo
