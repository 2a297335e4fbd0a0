// The rules that choose the placement loop's next entry. The loop follows them on its own cursor
// and generator; decoding ahead follows them on copies to learn which entries come next.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/picture_list.h"
#include "placement/loop_state.h"
#include "placement/settings.h"
#include "platform/random.h"

namespace kolamo {

// Which rule placed the cursor where a choice starts; the spacing mode's rules have a line the
// loop prints.
enum class StartRule {
  random,           // two draws from the generator
  nextInSequence,   // sequential: the entry after the last one chosen
  firstFile,        // firstfile: the run's first choice is entry 0
  spacingStart,     // the spacing mode starts at the first path with its marker
  spacingMissing,   // no path has the marker: the spacing mode is off, the choice starts at 0
  spacingComplete,  // sequential after the spacing mode's first picture: it ends, back to 0
};

// Moves `cursor` (the list's cursor, -1 before a run's first choice) to where the next choice
// starts, and turns `vexaSpacing` off when the spacing mode ends; draws from `random` for a
// random start only.
StartRule chooseStart(const Settings& s, const PictureList& list, int32_t& cursor,
                      bool& vexaSpacing, Random& random);

// Leaves `cursor` on the first entry from it on, wrapping at the end, for which `available`
// holds (a cursor outside the list starts at 0); false when no entry of the `count` does.
template <typename Available>
bool scanForUnused(int32_t count, int32_t& cursor, const Available& available) {
  if (cursor < 0 || cursor >= count) cursor = 0;
  for (int32_t seen = 0; seen < count; ++seen) {
    if (available(cursor)) return true;
    cursor = cursor + 1 == count ? 0 : cursor + 1;
  }
  return false;
}

// What the loop does when no entry is left: a server restarts the list once, until something is
// drawn again; otherwise a mosaic goes with what it has (and ends, except a server's, which stays
// on for its later runs), and a single picture gives up.
enum class ListEnd { restart, mosaicEnds, givesUp };
ListEnd whenListRunsOut(const Settings& s, const LoopState& loop, bool restartedWithoutDrawing);

// The entries the next `count` choices give, nearest first, as the loop would choose them from
// the list's cursor if each one were placed and no other draw from the generator came between
// them; the list and `random` are left as they are. The prediction stops where the list runs
// out: whether a server restarts it depends on what gets drawn meanwhile.
std::vector<int32_t> predictChoices(const Settings& s, const LoopState& loop,
                                    const PictureList& list, const Random& random, int32_t count);

}  // namespace kolamo
