/*
 * Picks where the search for the next picture starts, decides what follows when none is left, and
 * forecasts coming choices. A choice takes two steps: chooseStart sets the cursor by rule, then
 * scanForUnused moves it to a free entry, from which the next choice continues. The forecast
 * repeats both steps on copies, so a rule changed in chooseStart changes it too.
 */
#include "placement/choice_rules.h"

namespace kolamo {
namespace {

constexpr TextView kSpacingMarker = u"out-41";

StartRule spacingStart(const PictureList& list, int32_t& cursor, bool& vexaSpacing) {
  for (int32_t i = 0; i < list.count(); ++i) {
    if (list.path(i).find(kSpacingMarker) != TextView::npos) {
      cursor = i;
      return StartRule::spacingStart;
    }
  }
  vexaSpacing = false;
  cursor = 0;
  return StartRule::spacingMissing;
}

}  // namespace

StartRule chooseStart(const Settings& s, const PictureList& list, int32_t& cursor,
                      bool& vexaSpacing, Random& random) {
  if (cursor == -1 && vexaSpacing) return spacingStart(list, cursor, vexaSpacing);
  if (cursor != -1 && s.sequential) {
    if (vexaSpacing) {
      cursor = 0;
      vexaSpacing = false;
      return StartRule::spacingComplete;
    }
    // May step one past the last entry; scanForUnused then wraps it to 0.
    ++cursor;
    return StartRule::nextInSequence;
  }
  if (cursor == -1 && s.firstFile) {
    cursor = 0;
    return StartRule::firstFile;
  }
  const auto r1 = static_cast<uint32_t>(random.next());
  const auto r2 = static_cast<uint32_t>(random.next());
  // Draws 1 and 5 with 10 entries give 65541 % 10 = 1. The list must not be empty, or this divides
  // by zero.
  cursor = static_cast<int32_t>(((r1 << 16) | r2) % static_cast<uint32_t>(list.count()));
  return StartRule::random;
}

ListEnd whenListRunsOut(const Settings& s, const LoopState& loop, bool restartedWithoutDrawing) {
  if (s.serverMode && !restartedWithoutDrawing) return ListEnd::restart;
  return loop.mosaic ? ListEnd::mosaicEnds : ListEnd::givesUp;
}

std::vector<int32_t> predictChoices(const Settings& s, const LoopState& loop,
                                    const PictureList& list, const Random& random, int32_t count) {
  std::vector<int32_t> entries;
  const int32_t size = list.count();
  if (size < 1) return entries;
  std::vector<bool> taken(static_cast<size_t>(size), false);
  int32_t cursor = list.listCursor;
  bool vexaSpacing = loop.vexaSpacing;
  Random replay = random;
  const auto available = [&](int32_t entry) {
    // The list is not marked during a forecast, so `taken` keeps an entry from being predicted
    // twice.
    return list.isAvailable(entry) && !taken[static_cast<size_t>(entry)];
  };
  while (static_cast<int32_t>(entries.size()) < count) {
    chooseStart(s, list, cursor, vexaSpacing, replay);
    if (!scanForUnused(size, cursor, available)) break;
    taken[static_cast<size_t>(cursor)] = true;
    entries.push_back(cursor);
  }
  return entries;
}

}  // namespace kolamo
