// GLib's log messages kept off our standard error.
#pragma once

namespace kolamo {

// Once per process: GLib and the modules it loads (dconf warns on every lost write) log nowhere;
// each caller reports what failed in its own words.
void silenceGLibLog();

}  // namespace kolamo
