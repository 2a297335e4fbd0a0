// The wallpaper of the desktops that keep it in GSettings: GNOME and its relatives, Cinnamon, MATE.
#pragma once

#include <string>

namespace kolamo {

enum class GSettingsDesktop { gnome, cinnamon, mate };

// Sets the picture (a file URI, or a plain path for MATE) and its placement ("spanned" across
// the monitors, else "centered", which shows it unscaled), then reads the values back: GSettings
// reports success even when no bus took them. False with `why` filled when they did not stick.
bool setGSettingsWallpaper(GSettingsDesktop desktop, const std::string& absolutePath, bool spanned,
                           std::string& why);

}  // namespace kolamo
