#include "placement/atlas_frames.h"

#include "placement/composition.h"

namespace kolamo {

void recordAtlasFrame(Composition& k, TextView path, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (k.settings.atlasPath.empty()) return;
  k.atlas.frames.push_back({Text(path), x, y, w, h, k.atlas.offsets});
}

}  // namespace kolamo
