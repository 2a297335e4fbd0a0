// The placement loop's record for its tests: the Composition the steps work on, and the first
// ending status a step returned, which the run driver would end the run with.
#pragma once

#include "placement/composition.h"
#include "platform/run_status.h"
#include "support/run_status_equal.h"

namespace kolamo {

struct PlacementRecord : Composition {
  using Composition::Composition;

  RunStatus end;  // none until a step asks for the run to end
  bool ending() const { return end.ending(); }
};

// Keeps `status` when it is the first that ends the run, as the run driver ends on the first.
inline void keepEnd(PlacementRecord& k, const RunStatus& status) {
  if (!k.ending()) k.end = status;
}

}  // namespace kolamo
