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

bool sourceShowsOutput(TextView source, TextView path) {
  if (path.empty()) return false;
  const size_t start = source.find(path[0]);
  if (start == TextView::npos) return false;
  return source.substr(start, path.size()) == path;
}

void refreshActiveDesktop(Kolamo& k) {
  auto desktop = k.platform.openActiveDesktop();
  if (!desktop) return;
  k.console.print(u"Active desktop refresh...\n");
  const int count = desktop->itemCount();
  k.console.print(u"%d items...\n", {count});
  ActiveDesktop::Item item;
  for (int i = 0; i < count; ++i) {
    if (!desktop->item(i, item)) continue;
    if (item.componentType == 1 && sourceShowsOutput(item.source, k.settings.outputPath)) {
      k.console.print(u"Changed one...\n");
      desktop->markItemDirty(i);
    }
  }
  desktop->applyAll();
}

}  // namespace kolamo
