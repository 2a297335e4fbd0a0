// The wallpaper of LXQt and LXDE, set by their file managers' desktop.
#pragma once

#include <string>

namespace kolamo {

// Runs `program` (found on PATH) with --set-wallpaper=FILE and --wallpaper-mode=MODE as an
// argument vector, its output discarded, and waits up to 10 seconds for it: false with `why`
// filled when it cannot be started, fails, or is still running then (it is left running: a
// desktop that was not running yet may have become that process).
bool runWallpaperProgram(const std::string& program, const std::string& file,
                         const std::string& mode, std::string& why);

}  // namespace kolamo
