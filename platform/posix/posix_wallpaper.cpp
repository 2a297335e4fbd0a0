// The wallpaper step on Linux: the desktop chosen from the session, set in its own way.
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/picture_limits.h"
#include "platform/posix/dbus_desktops.h"
#include "platform/posix/desktop_choice.h"
#include "platform/posix/gsettings_wallpaper.h"
#include "platform/posix/hyprpaper_ipc.h"
#include "platform/posix/pcmanfm_wallpaper.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/sway_ipc.h"
#include "platform/posix/swaybg_processes.h"
#include "platform/posix/wallpaper_files.h"
#include "platform/posix/wayland_outputs.h"

namespace kolamo {
namespace {

// The picture's pixels: those the request carries, or the BMP at `path` read back; false when
// neither gives a picture.
bool loadPicture(const std::string& path, const WallpaperRequest& request, RgbPicture& picture) {
  // Pixels in the request take precedence over the file, and if their size does not fit the
  // dimensions the call fails without trying the file. Three bytes make a pixel, so 1920 x 1080
  // needs 6220800 bytes; the product is taken in 64 bits so that large dimensions do not overflow
  // an int.
  if (!request.rgb.empty()) {
    if (request.width <= 0 || request.height <= 0 ||
        request.rgb.size() < uint64_t(request.width) * uint64_t(request.height) * 3) {
      return false;
    }
    picture.width = request.width;
    picture.height = request.height;
    // Only the bytes the dimensions call for are copied; a longer buffer is cut.
    picture.rgb.assign(
        request.rgb.begin(),
        request.rgb.begin() + ptrdiff_t(uint64_t(request.width) * request.height * 3));
    return true;
  }
  std::vector<uint8_t> bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  uint8_t buffer[65536];
  size_t n = 0;
  // The size is checked before each block is added, so an oversized file stops the loop at most
  // one buffer past the limit instead of filling memory. A read error ends the loop as the end of
  // the file does, and the parser judges what was read.
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0 &&
         bytes.size() <= kMaxPictureFileBytes) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  std::fclose(in);
  return parseWallpaperBmp(bytes, picture);
}

// One picture file per monitor, cut from the composite; false when the composite cannot be had
// or a part cannot be written.
bool writeMonitorParts(const std::string& path, const WallpaperRequest& request,
                       const FreshNames& names) {
  RgbPicture composite;
  if (!loadPicture(path, request, composite)) return false;
  // Part i goes to names.name(i), the same index by which plasma() and sway() refer to it; -1
  // stands for the whole picture. A failure midway leaves the earlier parts written, and the
  // callers then go on to removeThis.
  for (size_t i = 0; i < request.monitors.size(); ++i) {
    const RgbPicture part =
        cutMonitor(composite, request.monitors[i], request.imageOffsetX, request.imageOffsetY);
    if (!writeRgbBmp(names.name(int(i)), part)) return false;
  }
  return true;
}

struct Attempt {
  bool set = false;
  std::string detail;  // what was set, or why not
};

Attempt gsettings(GSettingsDesktop d, const std::string& path, bool spanned) {
  Attempt a;
  a.set = setGSettingsWallpaper(d, path, spanned, a.detail);
  // On failure the detail stays as setGSettingsWallpaper left it.
  if (a.set) a.detail = spanned ? path + " (spanned)" : path;
  return a;
}

Attempt xfce(const std::string& path, bool spanned) {
  Attempt a;
  FreshNames names(path);
  int count = 0;
  if (!linkOrCopy(path, names.name(-1))) {
    a.detail = "the picture cannot be read";
  } else if (setXfceWallpaper(names.name(-1), spanned, count, a.detail)) {
    a.set = true;
    // With two backdrops and a spanned picture the detail ends in " (2 backdrops, spanned)".
    a.detail = path + " (" + std::to_string(count) + " backdrops" + (spanned ? ", spanned)" : ")");
  }
  // This choice has to come last, when a.set is final: success leads to removeOther, failure to
  // removeThis.
  a.set ? names.removeOther() : names.removeThis();
  return a;
}

Attempt plasma(const std::string& path, const WallpaperRequest& request) {
  Attempt a;
  FreshNames names(path);
  const bool perMonitor = !request.monitors.empty();
  std::vector<PlasmaPicture> pictures;
  for (size_t i = 0; perMonitor && i < request.monitors.size(); ++i) {
    const MonitorRect& m = request.monitors[i];
    // The script takes a position and a size, not two corners: a monitor from 1920 to 3840 is
    // passed as left 1920, width 1920. The names are only noted here; the files are written below,
    // before the script that refers to them runs.
    pictures.push_back({names.name(int(i)), m.left, m.top, m.right - m.left, m.bottom - m.top});
  }
  const bool ready =
      perMonitor ? writeMonitorParts(path, request, names) : linkOrCopy(path, names.name(-1));
  if (!ready) {
    a.detail = "the picture cannot be read";
  } else if (runPlasmaScript(plasmaScript(pictures, perMonitor ? path : names.name(-1)),
                             a.detail)) {
    a.set = true;
    a.detail = perMonitor ? path + " (one picture per monitor)" : path;
  }
  a.set ? names.removeOther() : names.removeThis();
  return a;
}

// The single picture on a screen-sized one, centred on the primary monitor and cut to it: what
// pcmanfm-qt's one desktop window over all monitors shows where a single picture goes.
RgbPicture onPrimaryMonitor(const RgbPicture& picture, const FileManagerDesktop& d) {
  RgbPicture out;
  out.width = d.screenWidth;
  out.height = d.screenHeight;
  out.rgb.assign(size_t(out.width) * size_t(out.height) * 3, 0);
  const MonitorRect& m = d.primary;
  const int64_t left = m.left + (int64_t(m.right - m.left) - picture.width) / 2;
  const int64_t top = m.top + (int64_t(m.bottom - m.top) - picture.height) / 2;
  const int64_t x0 = std::max<int64_t>({left, m.left, 0});
  const int64_t x1 = std::min<int64_t>({left + picture.width, m.right, out.width});
  const int64_t y0 = std::max<int64_t>({top, m.top, 0});
  const int64_t y1 = std::min<int64_t>({top + picture.height, m.bottom, out.height});
  for (int64_t y = y0; y < y1 && x0 < x1; ++y) {
    const uint8_t* from =
        picture.rgb.data() + ((y - top) * int64_t(picture.width) + (x0 - left)) * 3;
    std::copy(from, from + (x1 - x0) * 3, out.rgb.data() + (y * out.width + x0) * 3);
  }
  return out;
}

bool coversScreen(const FileManagerDesktop& d) {
  return d.primary.left == 0 && d.primary.top == 0 && d.primary.right == d.screenWidth &&
         d.primary.bottom == d.screenHeight;
}

Attempt lxde(const std::string& path, bool spanned) {
  Attempt a;
  FileManagerDesktop desktop;
  if (!findFileManagerDesktop("Pcmanfm", desktop, a.detail)) {
    if (desktop.windows == 0 && a.detail != "the X display cannot be opened") {
      a.detail = "pcmanfm's desktop is not running";
    }
    return a;
  }
  FreshNames names(path);
  // "screen" stretches one picture over all monitors, each showing its own part of it.
  const std::string mode = spanned ? "screen" : "center";
  const std::string shown = names.name(-1);
  if (!linkOrCopy(path, shown)) {
    a.detail = "the picture cannot be read";
  } else if (runWallpaperProgram("pcmanfm", shown, mode, a.detail)) {
    a.set = true;
    a.detail = path;
    // Its command line reaches the first monitor only; each other monitor reads its own
    // desktop-items-N.conf when the desktop starts.
    const std::string folder =
        userConfigFolder() + "/pcmanfm/" + fileManagerProfile(desktop.pid) + "/";
    bool written = desktop.windows > 1 && !userConfigFolder().empty();
    for (int n = 1; written && n < desktop.windows; ++n) {
      written = writeDesktopItemsWallpaper(folder + "desktop-items-" + std::to_string(n) + ".conf",
                                           shown, mode);
    }
    if (desktop.windows > 1) {
      a.detail += " (shown on the first of " + std::to_string(desktop.windows) + " monitors; " +
                  (written ? "the others show it when pcmanfm's desktop starts again)"
                           : "the others' settings cannot be written)");
    }
  }
  a.set ? names.removeOther() : names.removeThis();
  return a;
}

Attempt lxqt(const std::string& path, const WallpaperRequest& request) {
  Attempt a;
  FileManagerDesktop desktop;
  if (!findFileManagerDesktop("pcmanfm-qt", desktop, a.detail)) {
    if (desktop.windows == 0 && a.detail != "the X display cannot be opened") {
      a.detail = "pcmanfm-qt's desktop is not running";
    }
    return a;
  }
  FreshNames names(path);
  // Its one window spans the screen and has no spanning mode: a composite of the whole screen
  // is centred as it is, a single picture is put where the primary monitor shows it.
  const bool onePicture = request.monitors.empty() && !coversScreen(desktop);
  std::string shown = names.name(onePicture ? 0 : -1);
  bool ready = false;
  if (onePicture) {
    RgbPicture picture;
    ready = loadPicture(path, request, picture) &&
            writeRgbBmp(shown, onPrimaryMonitor(picture, desktop));
  } else {
    ready = linkOrCopy(path, shown);
  }
  const std::string settings =
      userConfigFolder() + "/pcmanfm-qt/" + fileManagerProfile(desktop.pid) + "/settings.conf";
  if (!ready) {
    a.detail = "the picture cannot be read";
  } else if (runWallpaperProgram("pcmanfm-qt", shown, "center", a.detail)) {
    // It answers 0 also when its desktop did not take the picture: its settings tell.
    a.set = settingsWallpaper(settings) == shown;
    a.detail = a.set ? path + (onePicture ? " (on the primary monitor)" : "")
                     : "pcmanfm-qt did not keep the picture in " + settings;
  }
  a.set ? names.removeOther() : names.removeThis();
  return a;
}

Attempt sway(const std::string& socket, const std::string& path, const WallpaperRequest& request) {
  Attempt a;
  if (socket.empty()) {
    a.detail = "SWAYSOCK does not name its socket";
    return a;
  }
  FreshNames names(path);
  std::vector<std::string> commands;
  if (request.monitors.empty()) {
    if (linkOrCopy(path, names.name(-1))) {
      commands.push_back("output * bg " + swayQuoted(names.name(-1)) + " center");
    }
  } else {
    std::vector<CompositorOutput> outputs;
    if (!swayOutputs(socket, outputs)) {
      a.detail = "its socket does not answer";
      return a;
    }
    const std::vector<MonitorRect> layout = pixelLayout(outputs);
    if (writeMonitorParts(path, request, names)) {
      for (size_t k = 0; k < outputs.size(); ++k) {
        // A part has the output's pixel size: "fill" shows it unscaled at any integer scale
        // and fills the output at a fractional one.
        const int i = matchingRect(request.monitors, layout, k);
        const std::string file = i >= 0 ? names.name(i) : path;
        commands.push_back("output " + swayQuoted(outputs[k].name) + " bg " + swayQuoted(file) +
                           (i >= 0 ? " fill" : " center"));
      }
    }
  }
  if (commands.empty()) {
    a.detail = "the picture cannot be read";
  } else {
    a.set = true;
    for (const std::string& c : commands) a.set = a.set && swayCommand(socket, c, a.detail);
  }
  if (a.set) a.detail = request.monitors.empty() ? path : path + " (one picture per output)";
  a.set ? names.removeOther() : names.removeThis();
  return a;
}

// One picture per output at the output's own pixel size: after `monitors` the part of the
// composite that the output covers, else the picture centred on it; false when the picture
// cannot be had or a file cannot be written.
bool writeOutputPictures(const std::string& path, const WallpaperRequest& request,
                         std::span<const CompositorOutput> outputs, const FreshNames& names) {
  RgbPicture picture;
  if (!loadPicture(path, request, picture)) return false;
  const std::vector<MonitorRect> layout = pixelLayout(outputs);
  for (size_t k = 0; k < outputs.size(); ++k) {
    const int i = request.monitors.empty() ? -1 : matchingRect(request.monitors, layout, k);
    const RgbPicture shown =
        i >= 0 ? cutMonitor(picture, request.monitors[size_t(i)], request.imageOffsetX,
                            request.imageOffsetY)
               : centredOn(picture, outputs[k].pixelWidth, outputs[k].pixelHeight);
    if (!writeRgbBmp(names.name(int(k)), shown)) return false;
  }
  return true;
}

// The compositor's outputs; false with `why` when it does not answer or lists none.
bool sessionOutputs(WaylandSession& session, std::string& why) {
  if (!readWaylandSession(session)) {
    why = "the compositor does not answer (WAYLAND_DISPLAY)";
    return false;
  }
  if (session.outputs.empty()) {
    why = "the compositor lists no outputs";
    return false;
  }
  return true;
}

std::string perOutput(const std::string& path, const WallpaperRequest& request) {
  return request.monitors.empty() ? path : path + " (one picture per output)";
}

// A layer-shell compositor: swaybg on each output.
Attempt layerShell(const std::string& path, const WallpaperRequest& request) {
  Attempt a;
  WaylandSession session;
  if (!sessionOutputs(session, a.detail)) return a;
  if (!session.layerShell) {
    a.detail = "the compositor offers no layer shell for swaybg";
    return a;
  }
  FreshNames names(path);
  std::vector<SwaybgJob> jobs;
  if (!writeOutputPictures(path, request, session.outputs, names)) {
    a.detail = "the picture cannot be read";
  } else {
    for (size_t k = 0; k < session.outputs.size(); ++k) {
      jobs.push_back({session.outputs[k].name, names.name(int(k)), "fill"});
    }
    a.set = showWithSwaybg(jobs, a.detail);
    if (a.set) a.detail = perOutput(path, request);
  }
  a.set ? names.removeOther() : names.removeThis();
  return a;
}

// Hyprland: hyprpaper's socket where hyprpaper runs, else swaybg.
Attempt hyprland(const std::string& path, const WallpaperRequest& request) {
  const std::string socket = hyprpaperSocket();
  if (socket.empty()) return layerShell(path, request);
  Attempt a;
  WaylandSession session;
  if (!sessionOutputs(session, a.detail)) return a;
  FreshNames names(path);
  if (!writeOutputPictures(path, request, session.outputs, names)) {
    a.detail = "the picture cannot be read";
  } else {
    a.set = true;
    std::string answer;
    for (size_t k = 0; k < session.outputs.size() && a.set; ++k) {
      // Releases before 0.8 show only preloaded pictures; later ones load them themselves and
      // may refuse the word, so its answer is not asked for.
      bool connected = false;
      hyprpaperRequest(socket, "preload " + names.name(int(k)), answer, &connected);
      if (!connected && k == 0) {  // its socket outlived it
        names.removeThis();
        return layerShell(path, request);
      }
      a.set = hyprpaperRequest(
          socket, "wallpaper " + session.outputs[k].name + "," + names.name(int(k)), answer);
    }
    if (a.set) {
      for (size_t k = 0; k < session.outputs.size(); ++k) {
        hyprpaperRequest(socket, "unload " + names.previousName(int(k)), answer);
      }
      a.detail = request.monitors.empty() ? path + " (through hyprpaper)"
                                          : path + " (through hyprpaper, one picture per output)";
    } else {
      a.detail = "hyprpaper refused the picture (" + answer + ")";
    }
  }
  a.set ? names.removeOther() : names.removeThis();
  return a;
}

}  // namespace

WallpaperOutcome PosixPlatform::setWallpaper(const WallpaperRequest& request) {
  const std::string path = absoluteOsPath(osBytesFromText(request.path));
  const DesktopEnvironment env = readDesktopEnvironment();
  const DesktopKind kind = chooseDesktop(env);
  const bool spanned = !request.monitors.empty();
  std::string shownOn;  // the desktop's name when the kind does not give it
  Attempt a;
  if (request.path.empty()) {
    a.detail = "no output file is named";
  } else if (path.empty()) {
    a.detail = "the working folder cannot be had";
  } else {
    switch (kind) {
      case DesktopKind::gnome:
        a = gsettings(GSettingsDesktop::gnome, path, spanned);
        break;
      case DesktopKind::cinnamon:
        a = gsettings(GSettingsDesktop::cinnamon, path, spanned);
        break;
      case DesktopKind::mate:
        a = gsettings(GSettingsDesktop::mate, path, spanned);
        break;
      case DesktopKind::xfce:
        a = xfce(path, spanned);
        break;
      case DesktopKind::plasma:
        a = plasma(path, request);
        break;
      case DesktopKind::lxqt:
        a = lxqt(path, request);
        break;
      case DesktopKind::lxde:
        a = lxde(path, spanned);
        break;
      case DesktopKind::sway:
        a = sway(env.swaySocket, path, request);
        break;
      case DesktopKind::wayfire:
      case DesktopKind::river:
      case DesktopKind::labwc:
      case DesktopKind::niri:
      case DesktopKind::wlroots:
        a = layerShell(path, request);
        break;
      case DesktopKind::hyprland:
        a = hyprland(path, request);
        break;
      case DesktopKind::rootX: {
        RgbPicture picture;
        if (!loadPicture(path, request, picture)) {
          a.detail = "the picture cannot be read";
        } else if (setRootPicture(picture, a.detail)) {
          a.set = true;
          a.detail = path;
        }
        break;
      }
      case DesktopKind::unknownWayland: {
        // A compositor that offers the layer shell takes swaybg whatever its name.
        WaylandSession session;
        if (readWaylandSession(session) && session.layerShell) {
          shownOn = "a layer-shell compositor";
          a = layerShell(path, request);
        } else {
          a.detail =
              "this Wayland desktop offers no way in (no known XDG_CURRENT_DESKTOP, no SWAYSOCK)";
        }
        break;
      }
      case DesktopKind::none:
        a.detail = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        break;
    }
  }
  const std::string name = shownOn.empty() ? std::string(desktopName(kind)) : shownOn;
  std::string line;
  if (a.set || !shownOn.empty()) {
    line =
        std::string(a.set ? "Wallpaper set on " : "Wallpaper not set on ") + name + ": " + a.detail;
  } else if (kind == DesktopKind::none || kind == DesktopKind::unknownWayland) {
    line = "Wallpaper not set: " + a.detail;
  } else {
    line = "Wallpaper not set on " + name + ": " + a.detail;
  }
  return {a.set, textFromOsBytes(line)};
}

}  // namespace kolamo
