/*
 * Pairs each placed picture with the per-picture values the atlas holds at that moment.
 */
#include "placement/atlas_frames.h"

namespace kolamo {

void recordAtlasFrame(AtlasFrames& atlas, const Settings& settings, TextView path, int32_t x,
                      int32_t y, int32_t w, int32_t h) {
  if (settings.atlasPath.empty()) return;
  // Offsets and keyStart are copied now, so both must already belong to this picture.
  atlas.frames.push_back({Text(path), x, y, w, h, atlas.offsets, atlas.keyStart});
}

}  // namespace kolamo
