#include "layout/monitors.h"

#include "app/state.h"

namespace kolamo {

void layoutMonitors(Kolamo&) {}

}  // namespace kolamo
