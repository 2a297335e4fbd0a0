#include "placement/atlas_frames.h"

#include "app/state.h"

namespace kolamo {

void recordAtlasFrame(Kolamo& k, TextView path, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (k.settings.atlasPath.empty()) return;
  k.atlas.frames.push_back({Text(path), x, y, w, h, k.atlas.offsets});
}

}  // namespace kolamo
