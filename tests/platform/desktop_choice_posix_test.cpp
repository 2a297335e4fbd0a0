#include <gtest/gtest.h>

#include "platform/posix/desktop_choice.h"
#include "platform/posix/posix_platform.h"
#include "support/x_desktop.h"

namespace kolamo {
namespace {

TEST(DesktopChoice, FollowsTheSessionsVariablesInOrder) {
  struct Case {
    DesktopEnvironment env;
    DesktopKind kind;
  };
  const Case cases[] = {
      {{"ubuntu:GNOME", "", "", ":0"}, DesktopKind::gnome},
      {{"Budgie:GNOME", "", "", ""}, DesktopKind::gnome},
      {{"pop:GNOME", "wayland-0", "", ""}, DesktopKind::gnome},
      {{"Unity", "", "", ":0"}, DesktopKind::gnome},
      {{"X-Cinnamon", "", "", ":0"}, DesktopKind::cinnamon},
      {{"mate", "", "", ":0"}, DesktopKind::mate},
      {{"XFCE", "", "", ":0"}, DesktopKind::xfce},
      {{"KDE", "wayland-0", "", ""}, DesktopKind::plasma},
      {{"LXQt", "", "", ":0"}, DesktopKind::lxqt},
      {{"LXDE", "", "", ":0"}, DesktopKind::lxde},
      {{"sway", "wayland-1", "/run/sway.sock", ""}, DesktopKind::sway},
      // An unknown first name does not hide a known one later in the list.
      {{"i3:xfce", "", "", ":0"}, DesktopKind::xfce},
      {{"", "wayland-1", "/run/sway.sock", ":0"}, DesktopKind::sway},
      {{"Hyprland", "wayland-1", "", ":0"}, DesktopKind::hyprland},
      {{"Wayfire", "wayland-1", "", ""}, DesktopKind::wayfire},
      {{"river", "wayland-1", "", ":0"}, DesktopKind::river},
      {{"labwc:wlroots", "wayland-0", "", ""}, DesktopKind::labwc},
      {{"niri", "wayland-1", "", ""}, DesktopKind::niri},
      {{"foo:wlroots", "wayland-1", "", ""}, DesktopKind::wlroots},
      // A layer-shell compositor's name comes before sway's socket, as every known name does.
      {{"wayfire", "wayland-1", "/run/sway.sock", ""}, DesktopKind::wayfire},
      {{"", "wayland-1", "", ":0"}, DesktopKind::unknownWayland},
      {{"i3", "", "", ":0"}, DesktopKind::rootX},
      {{"", "", "", ":0"}, DesktopKind::rootX},
      {{"::", "", "", ""}, DesktopKind::none},
      {{"", "", "", ""}, DesktopKind::none},
      // A name is matched whole: "gnomeish" is no GNOME.
      {{"gnomeish", "", "", ":1"}, DesktopKind::rootX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.currentDesktop + " / " + c.env.waylandDisplay + " / " + c.env.swaySocket +
                 " / " + c.env.xDisplay);
    EXPECT_EQ(chooseDesktop(c.env), c.kind);
  }
}

}  // namespace
}  // namespace kolamo

namespace kolamo {
namespace {

// Server mode with an empty outfile= names no file: nothing is handed over, whatever the desktop.
TEST(DesktopWallpaper, AnEmptyOutputNameIsHandedToNoDesktop) {
  testing::EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "LXQt");
  testing::EnvironmentVariable programs("PATH", "/nonexistent");
  PosixPlatform p;
  WallpaperRequest request;
  const WallpaperOutcome outcome = p.setWallpaper(request);
  EXPECT_FALSE(outcome.set);
  EXPECT_EQ(outcome.note, u"Wallpaper not set on LXQt: no output file is named");
}

}  // namespace
}  // namespace kolamo
