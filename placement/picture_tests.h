// Tests a decoded picture must pass before it is given space, and the search for a copy of it
// already standing in the canvas.
#pragma once

#include <cstdint>
#include <optional>

#include "decode/decoded_picture.h"

namespace kolamo {

struct Composition;
struct Canvas;
struct FillBuffer;

// Each prints its line(s) and returns true when the picture passes.
bool testMinimumSize(Composition& k, uint32_t width, uint32_t height);
bool testColour(Composition& k, const DecodedPicture& picture);
bool testBlank(Composition& k, const DecodedPicture& picture);

enum class MatchKind { identical, hFlipped, vFlipped, hvFlipped };

struct CopyMatch {
  MatchKind kind;
  int32_t x, y;
};

// The first copy of `picture` in the canvas at a covered position (smallest x, then smallest y,
// pass by pass: identical with nodupes, then the three mirrored kinds with checkflip). Prints
// the match message.
std::optional<CopyMatch> findDuplicate(Composition& k, const DecodedPicture& picture);

}  // namespace kolamo
