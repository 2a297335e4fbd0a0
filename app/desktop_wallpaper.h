// The wallpaper step at the end of a run (`background`).
#pragma once

namespace kolamo {

struct Kolamo;

// Hands outputPath to the desktop (with the monitors the composite was laid out for after a
// monitors run) and prints the platform's one-line account of it on standard error; standard
// output is left alone. Failures never touch the run's outcome.
void setDesktopWallpaper(Kolamo& k);

}  // namespace kolamo
