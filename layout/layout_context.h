// What the quadrant and monitor layouts work on, and what fills each region they set up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "layout/canvas.h"
#include "layout/fill_buffer.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/random.h"
#include "platform/run_status.h"
#include "platform/text.h"

namespace kolamo {

// The size of an area being composed.
struct AreaSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const AreaSize&) const = default;
};

struct MonitorList {
  static constexpr int kMaxMonitors = 9;
  std::vector<MonitorRect> rects;  // in the order the platform reported them; never shrinks
  // Where the last layout put monitor coordinates in the composite (x - imageOffsetX).
  int32_t imageOffsetX = 0;
  int32_t imageOffsetY = 0;
};

// The members of the run's record that the layouts read and change; the run driver builds it.
struct LayoutContext {
  Platform& platform;
  Console& console;
  Random& random;
  Canvas& canvas;
  FillBuffer& fill;
  TargetRect& target;
  AreaSize output;  // the output's size, the area composed outside the monitor layout
  // The monitor layout's area: each monitor's size in turn, then the composite's, which it
  // leaves for the steps after it; none until then.
  std::optional<AreaSize>& monitorArea;
  int32_t& monitorOffsetX;
  int32_t& monitorOffsetY;
  MonitorList& monitors;
  const std::optional<Text>& hQuadrants;
  const std::optional<Text>& vQuadrants;
  bool randomQuads = false;
  // Monitor rectangles given by hand (monitorlayout=), first the primary at (0, 0), listed in
  // place of the platform's; empty to ask the platform.
  std::span<const MonitorRect> givenMonitors = {};
  // Told the monitor about to be composed (from 0), and -1 once the monitors are done, so the
  // run can give a monitor pictures of its own; may be empty.
  std::function<void(int32_t monitor)> enterMonitor = {};

  // The size of the area being composed.
  AreaSize area() const { return monitorArea.value_or(output); }
};

// What fills one region once a layout has set it up: the placement loop in the program. A
// status that ends the run stops the layout, which returns it.
using RegionFiller = std::function<RunStatus()>;

}  // namespace kolamo
