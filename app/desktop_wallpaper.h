// The desktop steps at the end of a run: the wallpaper (`background`) and the refresh of the
// desktop picture items.
#pragma once

#include "platform/text.h"

namespace kolamo {

struct Kolamo;

// Hands outputPath to the desktop (with the monitors the composite was laid out for after a
// monitors run) and prints the platform's one-line account of it on standard error; standard
// output is left alone. Failures never touch the run's outcome.
void setDesktopWallpaper(Kolamo& k);

// Asks the shell to reload desktop picture items that show the output file.
void refreshActiveDesktop(Kolamo& k);
// True when `path` occurs in `source` at the first occurrence of the path's first character.
bool sourceShowsOutput(TextView source, TextView path);

}  // namespace kolamo
