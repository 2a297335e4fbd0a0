#include "placement/atlas_frames.h"

#include "placement/composition.h"

namespace kolamo {

void recordAtlasFrame(Composition& k, TextView path, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (k.settings.atlasPath.empty()) return;
  // The atlas describes the written picture: in a monitors run that is the composite, where this
  // monitor's canvas stands at the monitor's offset.
  k.atlas.frames.push_back(
      {Text(path), x + k.monitorOffsetX, y + k.monitorOffsetY, w, h, k.atlas.offsets});
}

}  // namespace kolamo
