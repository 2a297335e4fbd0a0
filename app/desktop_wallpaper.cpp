#include "app/desktop_wallpaper.h"

#include "app/png_output.h"
#include "app/state.h"
#include "decode/decode_picture.h"

namespace kolamo {
namespace {

// The desktops that paint the picture or cut it per monitor read a BMP back themselves; a PNG
// output is read here with the program's own reader and handed over as pixels. The key colour
// is kept as written: the file holds only opaque pixels and fully transparent key pixels.
DecodedPicture readPngOutput(Kolamo& k) {
  DecodedPicture picture;
  const auto bytes = k.platform.readWholeFile(k.settings.outputPath, kMaxPictureFileBytes);
  if (!bytes) return picture;
  DecoderState scratch;  // the run's own state (the GIF colour table) stays as the run left it
  decodePictureBytes(*bytes, k.settings.outputPath, true, scratch, k.console, picture);
  return picture;
}

}  // namespace

void setDesktopWallpaper(Kolamo& k) {
  WallpaperRequest request;
  request.path = k.settings.outputPath;
  if (k.settings.monitors) {
    request.monitors = k.monitors.rects;
    request.imageOffsetX = k.monitors.imageOffsetX;
    request.imageOffsetY = k.monitors.imageOffsetY;
  }
  DecodedPicture png;
  if (!request.path.empty() && hasPngName(request.path)) png = readPngOutput(k);
  if (png.hasPixels()) {
    request.rgb = std::span<const uint8_t>(png.pixels.data(), png.pixels.size());
    request.width = int32_t(png.width);
    request.height = int32_t(png.height);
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
