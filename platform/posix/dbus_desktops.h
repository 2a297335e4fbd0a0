// The desktops set through their own D-Bus services on the session bus: Xfce (Xfconf) and
// KDE Plasma (the shell's script interface).
#pragma once

#include <string>
#include <vector>

namespace kolamo {

// Every /backdrop/screen0/monitor<NAME>/workspace<N>/last-image property of the xfce4-desktop
// channel gets `picture` and its image-style 6 (spanning all monitors) or 1 (centred, unscaled),
// and is read back. False with `why` filled when there is no bus, no Xfconf, no backdrop
// property, or a value did not stick. `set` counts the backdrops set.
bool setXfceWallpaper(const std::string& picture, bool spanned, int& set, std::string& why);

// One picture for Plasma's desktops: `file` on the desktop whose screen has the given rectangle
// (x, y, width, height); the rectangles are matched after moving both sets to their common
// top-left corner, or, where Plasma gives scaled geometry that matches none, by their order from
// left to right. With no rectangle the file goes to every desktop.
struct PlasmaPicture {
  std::string file;  // absolute path
  int x = 0, y = 0, width = 0, height = 0;
};

// The script that makes Plasma's desktops show the pictures pixel for pixel (a desktop whose
// screen matches no rectangle gets `fallback`).
std::string plasmaScript(const std::vector<PlasmaPicture>& pictures, const std::string& fallback);

// Runs the script through org.kde.PlasmaShell.evaluateScript; false with `why` filled when there
// is no bus or the shell is absent or refuses it.
bool runPlasmaScript(const std::string& script, std::string& why);

}  // namespace kolamo
