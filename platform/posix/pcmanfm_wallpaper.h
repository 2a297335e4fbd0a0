// The wallpaper of LXQt and LXDE, set by their file managers' desktop.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kolamo {

// What the X display shows of a file manager's desktop: its desktop windows (pcmanfm has one per
// monitor, pcmanfm-qt one over the whole screen), the process that owns them, the screen and
// its primary monitor in screen coordinates.
struct FileManagerDesktop {
  int windows = 0;
  pid_t pid = 0;  // from _NET_WM_PID; 0 when no window names it
  int32_t screenWidth = 0, screenHeight = 0;
  MonitorRect primary;
};

// Looks on the default screen of $DISPLAY for top-level windows of class `windowClass` (as
// WM_CLASS gives it) that are desktop windows (_NET_WM_WINDOW_TYPE_DESKTOP). Both programs take
// --set-wallpaper only from a running desktop: without one pcmanfm opens a modal dialog that
// never ends and pcmanfm-qt saves nothing. False with `why` filled when the display cannot be
// opened or no such window is there.
bool findFileManagerDesktop(const std::string& windowClass, FileManagerDesktop& found,
                            std::string& why);

// The configuration profile a desktop process was started with (--profile NAME, --profile=NAME,
// -p NAME in /proc/PID/cmdline); "default" when it names none or cannot be read.
std::string fileManagerProfile(pid_t pid);

// $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is set.
std::string userConfigFolder();

// Runs `program` (found on PATH) with --set-wallpaper=FILE and --wallpaper-mode=MODE as an
// argument vector, its output discarded, in a process group of its own, and waits up to 10
// seconds for it: false with `why` filled when it cannot be started, fails, or is still running
// then; such a program is ended with its whole group and reaped, so nothing it started stays.
bool runWallpaperProgram(const std::string& program, const std::string& file,
                         const std::string& mode, std::string& why);

// Puts `file` and `mode` into the desktop section ("[*]") of a pcmanfm desktop-items-N.conf,
// keeping every other line (icon positions, colours); the file is created when missing and
// replaced through a temporary beside it. False when it cannot be written.
bool writeDesktopItemsWallpaper(const std::string& path, const std::string& file,
                                const std::string& mode);

// The Wallpaper value of the [Desktop] group of a pcmanfm-qt settings.conf, decoded from the
// quoting and escapes QSettings writes; empty when the file or the key is missing.
std::string settingsWallpaper(const std::string& settingsPath);

// A QSettings INI value as text: quoted parts joined, backslash escapes (\" \\ \xHHHH and the C
// letters) undone, UTF-16 code units written as UTF-8.
std::string decodeIniValue(const std::string& raw);

}  // namespace kolamo
