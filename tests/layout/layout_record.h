// What the layouts' tests build a LayoutContext from: the members of the run's record that the
// layouts read and change, over the test's platform, and how a test filler ends the run.
#pragma once

#include <cstdint>
#include <optional>

#include "layout/layout_context.h"
#include "support/run_status_equal.h"

namespace kolamo {

struct LayoutRecord {
  explicit LayoutRecord(Platform& p) : platform(p), console(p) {}

  Platform& platform;
  Console console;
  Random random;
  Canvas canvas;
  FillBuffer fill;
  TargetRect target;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  std::optional<AreaSize> monitorArea;  // what the monitor layout composes
  int32_t monitorOffsetX = 0;
  int32_t monitorOffsetY = 0;
  MonitorList monitors;
  std::optional<Text> hQuadrants;
  std::optional<Text> vQuadrants;
  bool randomQuads = false;
  RunStatus fillerEnd;  // what a test filler returns: set it to end the run from a region

  AreaSize area() const { return monitorArea.value_or(AreaSize{outputWidth, outputHeight}); }
};

inline LayoutContext layoutContext(LayoutRecord& r) {
  return {r.platform,
          r.console,
          r.random,
          r.canvas,
          r.fill,
          r.target,
          {r.outputWidth, r.outputHeight},
          r.monitorArea,
          r.monitorOffsetX,
          r.monitorOffsetY,
          r.monitors,
          r.hQuadrants,
          r.vQuadrants,
          r.randomQuads};
}

}  // namespace kolamo
