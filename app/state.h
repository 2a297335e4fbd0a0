// Everything the process holds, in one record that main creates: the placement loop's records
// (composition.h), what a run writes and what only the driver uses for the process's life.
// Tests build a fresh one over a fake platform.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "app/run_outputs.h"
#include "app/sheet_atlas.h"
#include "catalogue/catalogue_context.h"
#include "layout/layout_context.h"
#include "placement/composition.h"
#include "platform/run_status.h"

namespace kolamo {

// What a run writes beside its composition: the files opened before it composes, the size the
// output was last written at and the pages written so far. A run starts with no pages written.
struct RunFiles {
  RunOutputs outputs;  // the files of the run under way
  // The size the output was last written at (shrink, pot), for the atlas; 0 before any.
  int32_t sheetWidth = 0;
  int32_t sheetHeight = 0;
  // pages with atlas=: the pages written so far in this run, for the multi-atlas.
  std::vector<AtlasPage> atlasPages;
};

struct Kolamo : Composition, RunFiles {
  explicit Kolamo(Platform& p) : Composition(p) {}

  std::vector<Text> arguments;  // the command line, the program path first
  bool argumentsOk = true;
  Text programFolder;
  Text scanFolder;

  MonitorList monitors;
  Text shuffleFile;  // shuffle: the state file of these picture folders; empty for none
  // monitorpath=: the lists of monitors with folders of their own. While such a monitor is
  // composed its list is swapped into `pictures` (swappedMonitorList names it, else -1).
  struct MonitorPictures {
    int32_t monitor = 0;
    PictureList list;
  };
  std::vector<MonitorPictures> monitorPictures;
  int32_t swappedMonitorList = -1;

  // Set once the process is to end: the exit status main returns. Every loop checks it.
  std::optional<int32_t> exitStatus;
  bool ending() const { return exitStatus.has_value(); }

  // Ends at once with `status`, without the pause or the count replacements of setExitStatus.
  void abortNow(int32_t status) {
    if (!exitStatus) exitStatus = status;
  }
  void abortNow(ExitCode code) { abortNow(exitNumber(code)); }
};

// The parts of the record the lower layers take.
inline CatalogueContext catalogueContext(Kolamo& k) {
  return {k.platform, k.console, k.pictures, k.random, k.settings.moreFormats};
}
inline LayoutContext layoutContext(Kolamo& k) {
  return {k.platform,
          k.console,
          k.random,
          k.canvas,
          k.fill,
          k.target,
          {k.settings.outputWidth, k.settings.outputHeight},
          k.monitorArea,
          k.monitorOffsetX,
          k.monitorOffsetY,
          k.monitors,
          k.settings.hQuadrants,
          k.settings.vQuadrants,
          k.settings.randomQuads,
          k.settings.monitorLayout};
}

// The one orderly way out: the optional key-press pause (stoponerr), then the exit status from
// the code, or from the counters with returncount / returnfailed. Sets k.exitStatus.
void setExitStatus(Kolamo& k, int32_t code);
void setExitStatus(Kolamo& k, ExitCode code);

// How the code of a failure that ends the process meets a code set before it.
enum class FailureCode {
  keepsEarlier,  // an earlier code stays, and the status follows the code kept
  replaces,      // a file that could not be created or written: its code replaces an earlier one
  isTheStatus,   // the status is the failure's own code, whatever code is kept
};

// The one way a failure ends the process: its line printed (a console format and its values),
// the code kept as `rule` says, then setExitStatus.
void reportAndEnd(Kolamo& k, ExitCode code, FailureCode rule, TextView format,
                  std::initializer_list<FmtArg> args = {});

// Ends the run as `status` asks (nothing when it asks to go on); true when the process is ending.
bool endRun(Kolamo& k, const RunStatus& status);

// Reports memory that could not be had for `what` and ends the process with ExitCode::outOfMemory.
void failAllocation(Kolamo& k, const char* what, uint64_t bytes);

}  // namespace kolamo
