// Which desktop shows the wallpaper, from the session's environment.
#pragma once

#include <string>
#include <string_view>

namespace kolamo {

enum class DesktopKind {
  gnome,     // GNOME, Budgie, Unity, Pop: org.gnome.desktop.background
  cinnamon,  // org.cinnamon.desktop.background
  mate,      // org.mate.background
  xfce,      // Xfconf, channel xfce4-desktop
  plasma,    // org.kde.PlasmaShell.evaluateScript
  lxqt,      // pcmanfm-qt --set-wallpaper
  lxde,      // pcmanfm --set-wallpaper
  sway,      // sway's IPC socket
  wayfire,   // the layer-shell compositors below: swaybg on each output
  river,
  labwc,
  niri,
  wlroots,         // another wlroots compositor that says so in XDG_CURRENT_DESKTOP
  hyprland,        // hyprpaper's socket where hyprpaper runs, else swaybg
  rootX,           // the X root window's pixmap
  unknownWayland,  // a Wayland session we cannot reach
  none,            // no display at all
};

// The session's variables that decide it; empty when unset.
struct DesktopEnvironment {
  std::string currentDesktop;  // XDG_CURRENT_DESKTOP: a colon-separated list
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string swaySocket;      // SWAYSOCK
  std::string xDisplay;        // DISPLAY
};

DesktopEnvironment readDesktopEnvironment();

// The first name of XDG_CURRENT_DESKTOP that we know (case-insensitive); else sway when its
// socket is named, another Wayland session when WAYLAND_DISPLAY is set, the X root when DISPLAY
// is, and none.
DesktopKind chooseDesktop(const DesktopEnvironment& env);

// True for the desktops whose wallpaper the compositor itself draws per output (sway, the
// layer-shell compositors, an unknown Wayland session): their monitors are the compositor's
// outputs, in pixels, before those of an X server the session may also run.
bool compositorDrawsWallpaper(DesktopKind kind);

// The name used in the line that reports the outcome ("GNOME", "KDE Plasma", "plain X", ...).
std::string_view desktopName(DesktopKind kind);

}  // namespace kolamo
