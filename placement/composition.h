// What the placement loop works on, in records by how long they live: the process's services,
// the state the runs change, the scratch of one attempt at a picture, and beside them the
// options (read-only once parsed), the picture list and the generator. The run driver's record
// holds one and adds what only the driver uses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/picture_list.h"
#include "decode/decode_picture.h"
#include "decode/png_offsets.h"
#include "layout/canvas.h"
#include "layout/fill_buffer.h"
#include "layout/layout_context.h"
#include "placement/atlas_frames.h"
#include "placement/decode_ahead.h"
#include "placement/draw_picture.h"
#include "placement/loop_state.h"
#include "placement/run_stats.h"
#include "placement/settings.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/random.h"
#include "platform/run_status.h"
#include "platform/worker_pool.h"

namespace kolamo {

struct ServerEvents {
  std::unique_ptr<NamedEvent> trigger;
  std::unique_ptr<NamedEvent> complete;
  std::unique_ptr<NamedEvent> terminate;  // the placement loop polls it before every attempt
};

// What the process is given or starts once and uses for its whole life.
struct ProcessServices {
  explicit ProcessServices(Platform& p) : platform(p), console(p) {}

  Platform& platform;
  Console console;
  ServerEvents events;
  // Threads beside the main one (KOLAMO_THREADS); started at start-up, none in tests unless
  // a test starts them. Results never depend on how many there are.
  WorkerPool workers;
  DecoderState decoder;
};

// What the runs change as they compose. A run starts by resetting the parts that belong to one
// run (the run driver's runOnce); the statistics and the colour of the first pixel carry over
// from one run of a server to the next, as each run's first drawing takes the colour anew.
struct RunState {
  RunStats stats;
  bool firstPictureOfRun = true;
  // Server mode: the list was restarted in this run and nothing has been drawn since, so the
  // list running out again ends the run instead of restarting it once more.
  bool restartedWithoutDrawing = false;

  Canvas canvas;
  FillBuffer fill;
  TargetRect target;
  AtlasFrames atlas;

  // bgfirst: the top-left pixel of the run's first drawing (0x00RRGGBB); none before one.
  std::optional<uint32_t> firstPixelColour;

  // The monitor layout's area: the monitor being composed, and once all are, the composite,
  // which the output then is; none before it: the area is the output size.
  std::optional<AreaSize> monitorArea;
  // Where the monitor being composed lies in the virtual desktop (0, 0 without monitors).
  int32_t monitorOffsetX = 0;
  int32_t monitorOffsetY = 0;

  // pages: the page being composed (from 0), the pictures drawn on it, whether the loop found
  // it full (the run driver then starts the next one) and the pictures larger than a page.
  int32_t page = 0;
  int32_t pageDrawn = 0;
  bool pageFull = false;
  std::vector<Text> tooLargeForPage;
};

// What one attempt at a picture reads from its file; every attempt starts it afresh.
struct AttemptScratch {
  PngOffsets pngOffsets;
};

struct Composition : ProcessServices, RunState, AttemptScratch {
  explicit Composition(Platform& p) : ProcessServices(p) {}

  Settings settings;  // the options: written by the command line's parser alone
  LoopState loop;     // what the placement loop turned on or off, for the rest of the process
  PictureList pictures;
  int32_t errorCode = 0;
  Random random;
  // Every map line of the process (all runs of a server), written to mapPath after each run.
  std::string mapLines;

  // Sets errorCode unless an earlier code is already set.
  void setErrorCode(int32_t code) {
    if (errorCode == 0) errorCode = code;
  }
  void setErrorCode(ExitCode code) { setErrorCode(exitNumber(code)); }
};

// The size of the area being composed: the output's, or the monitor layout's.
inline AreaSize areaSize(const Settings& s, const RunState& run) {
  return run.monitorArea.value_or(AreaSize{s.outputWidth, s.outputHeight});
}
inline AreaSize areaSize(const Composition& k) { return areaSize(k.settings, k); }

// The background colour in use (see backgroundInUse).
inline uint32_t backgroundColour(const Settings& s, const RunState& run) {
  return backgroundInUse(s.backgroundColour, run.firstPixelColour);
}

// The parts of the record that the loop's larger steps take; the smaller ones take their few
// members directly.
inline DrawContext drawContext(Composition& k) {
  return {k.platform,         k.console,       k.settings,   k.loop,   areaSize(k),
          k.workers,          k.canvas,        k.fill,       k.target, k.firstPictureOfRun,
          k.firstPixelColour, k.stats,         k.pngOffsets, k.atlas,  k.mapLines,
          k.monitorOffsetX,   k.monitorOffsetY};
}
inline DecodeAheadContext decodeAheadContext(Composition& k) {
  return {k.platform, k.console, k.settings, k.loop, k.pictures, k.random, k.decoder, k.workers};
}

}  // namespace kolamo
