/*
 * Picks the desktop that must be told about a wallpaper, using four variables of the session.
 * `readDesktopEnvironment` copies them once, and `chooseDesktop` works on that copy alone, without
 * reading the process environment. Names the session gives itself come first; sockets and displays
 * count only when no name is known. The last two functions sort and name the resulting kind, so a
 * new `DesktopKind` needs a look at both switches as well as the name table.
 */
#include "platform/posix/desktop_choice.h"

#include <cstdlib>
#include <optional>

namespace kolamo {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  // A `std::string` cannot be built from null, so an unset variable becomes empty and is treated
  // like one set to nothing.
  return value != nullptr ? value : "";
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only the bytes A to Z change, whatever the locale, so "X-Cinnamon" becomes "x-cinnamon" and
    // UTF-8 text stays intact.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::optional<DesktopKind> knownDesktop(std::string_view name) {
  struct Entry {
    std::string_view name;
    DesktopKind kind;
  };
  // Entries must be in lower case, because only the name looked up is lowered. Whole names are
  // compared, so "gnome-classic" needs its own entry beside "gnome".
  static constexpr Entry kNames[] = {
      {"gnome", DesktopKind::gnome},
      {"gnome-classic", DesktopKind::gnome},
      {"gnome-flashback", DesktopKind::gnome},
      {"ubuntu", DesktopKind::gnome},
      {"budgie", DesktopKind::gnome},
      {"budgie-desktop", DesktopKind::gnome},
      {"unity", DesktopKind::gnome},
      {"pop", DesktopKind::gnome},
      {"x-cinnamon", DesktopKind::cinnamon},
      {"cinnamon", DesktopKind::cinnamon},
      {"mate", DesktopKind::mate},
      {"xfce", DesktopKind::xfce},
      {"kde", DesktopKind::plasma},
      {"lxqt", DesktopKind::lxqt},
      {"lxde", DesktopKind::lxde},
      {"sway", DesktopKind::sway},
      {"wayfire", DesktopKind::wayfire},
      {"river", DesktopKind::river},
      {"labwc", DesktopKind::labwc},
      {"niri", DesktopKind::niri},
      {"wlroots", DesktopKind::wlroots},
      {"hyprland", DesktopKind::hyprland},
  };
  const std::string lower = lowerAscii(name);
  for (const Entry& e : kNames) {
    if (lower == e.name) return e.kind;
  }
  return std::nullopt;
}

}  // namespace

DesktopEnvironment readDesktopEnvironment() {
  return {variable("XDG_CURRENT_DESKTOP"), variable("WAYLAND_DISPLAY"), variable("SWAYSOCK"),
          variable("DISPLAY")};
}

DesktopKind chooseDesktop(const DesktopEnvironment& env) {
  std::string_view rest = env.currentDesktop;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    // For the last name `colon` is npos, and `substr` then takes all that is left. In "Foo:KDE",
    // "Foo" is unknown, four characters are dropped and "KDE" gives plasma; "ubuntu:GNOME" stops
    // at "ubuntu".
    const std::string_view name = rest.substr(0, colon);
    if (const std::optional<DesktopKind> kind = knownDesktop(name)) return *kind;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // The order matters: sway sets WAYLAND_DISPLAY too, and a Wayland session often has DISPLAY set
  // for Xwayland, so the more specific variable is tested first.
  if (!env.swaySocket.empty()) return DesktopKind::sway;
  if (!env.waylandDisplay.empty()) return DesktopKind::unknownWayland;
  if (!env.xDisplay.empty()) return DesktopKind::rootX;
  return DesktopKind::none;
}

bool compositorDrawsWallpaper(DesktopKind kind) {
  switch (kind) {
    case DesktopKind::sway:
    case DesktopKind::wayfire:
    case DesktopKind::river:
    case DesktopKind::labwc:
    case DesktopKind::niri:
    case DesktopKind::wlroots:
    case DesktopKind::hyprland:
    case DesktopKind::unknownWayland:
      return true;
    // A kind added to the enum counts as not drawn by the compositor until it is listed above.
    default:
      return false;
  }
}

std::string_view desktopName(DesktopKind kind) {
  switch (kind) {
    case DesktopKind::gnome:
      return "GNOME";
    case DesktopKind::cinnamon:
      return "Cinnamon";
    case DesktopKind::mate:
      return "MATE";
    case DesktopKind::xfce:
      return "Xfce";
    case DesktopKind::plasma:
      return "KDE Plasma";
    case DesktopKind::lxqt:
      return "LXQt";
    case DesktopKind::lxde:
      return "LXDE";
    case DesktopKind::sway:
      return "sway";
    case DesktopKind::wayfire:
      return "Wayfire";
    case DesktopKind::river:
      return "river";
    case DesktopKind::labwc:
      return "labwc";
    case DesktopKind::niri:
      return "niri";
    case DesktopKind::wlroots:
      return "wlroots";
    case DesktopKind::hyprland:
      return "Hyprland";
    case DesktopKind::rootX:
      return "plain X";
    case DesktopKind::unknownWayland:
      return "an unknown Wayland desktop";
    case DesktopKind::none:
      return "no desktop";
  }
  // Reached only by a value outside the enumerators. As the switch has no default, a compiler can
  // warn when a new kind lacks a name.
  return "no desktop";
}

}  // namespace kolamo
