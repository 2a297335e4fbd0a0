// A Wayland compositor's outputs as a client sees them: wl_output for names, modes and scales,
// xdg-output for where they stand in the compositor's layout.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/compositor_outputs.h"

namespace kolamo {

struct WaylandSession {
  std::vector<CompositorOutput> outputs;  // in the order the compositor announced them
  bool layerShell = false;                // zwlr_layer_shell_v1 is offered (swaybg can draw)
};

// Connects to the compositor named by WAYLAND_DISPLAY (nothing is tried when it is unset) and
// lists its outputs; false when no compositor answers within a few seconds. Outputs without a
// name or a current mode are left out.
bool readWaylandSession(WaylandSession& session);

}  // namespace kolamo
