#include "app/desktop_wallpaper.h"

#include "app/state.h"

namespace kolamo {

void setDesktopWallpaper(Kolamo& k) {
  WallpaperRequest request;
  request.path = k.settings.outputPath;
  if (k.settings.monitors) {
    request.monitors = k.monitors.rects;
    request.imageOffsetX = k.monitors.imageOffsetX;
    request.imageOffsetY = k.monitors.imageOffsetY;
  }
  const WallpaperOutcome outcome = k.platform.setWallpaper(request);
  if (!outcome.note.empty()) k.platform.writeError(outcome.note);
}

}  // namespace kolamo
