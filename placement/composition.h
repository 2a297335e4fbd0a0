// What the placement loop works on: the options, the picture list, the counters, the canvas and
// fill buffer of the area being composed and the decoders' memory. The run driver's record holds
// one and adds what only the driver uses.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/picture_list.h"
#include "decode/decode_picture.h"
#include "decode/png_offsets.h"
#include "layout/canvas.h"
#include "layout/fill_buffer.h"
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

struct Composition {
  explicit Composition(Platform& p) : platform(p), console(p) {}

  Platform& platform;
  Console console;

  Settings settings;
  LoopState loop;  // what the placement loop turned on or off, for the rest of the process
  PictureList pictures;
  RunStats stats;
  int32_t errorCode = 0;
  Random random;
  bool firstPictureOfRun = true;
  // Server mode: the list was restarted in this run and nothing has been drawn since, so the
  // list running out again ends the run instead of restarting it once more.
  bool restartedWithoutDrawing = false;

  Canvas canvas;
  FillBuffer fill;
  TargetRect target;
  PngOffsets pngOffsets;
  AtlasFrames atlas;
  // Every map line of the process (all runs of a server), written to mapPath after each run.
  std::string mapLines;
  DecoderState decoder;

  // pages: the page being composed (from 0), the pictures drawn on it, whether the loop found
  // it full (the run driver then starts the next one) and the pictures larger than a page.
  int32_t page = 0;
  int32_t pageDrawn = 0;
  bool pageFull = false;
  std::vector<Text> tooLargeForPage;

  // Where the monitor being composed lies in the virtual desktop (0, 0 without monitors).
  int32_t monitorOffsetX = 0;
  int32_t monitorOffsetY = 0;

  ServerEvents events;

  // Threads beside the main one (KOLAMO_THREADS); started at start-up, none in tests unless
  // a test starts them. Results never depend on how many there are.
  WorkerPool workers;

  // Sets errorCode unless an earlier code is already set.
  void setErrorCode(int32_t code) {
    if (errorCode == 0) errorCode = code;
  }
  void setErrorCode(ExitCode code) { setErrorCode(exitNumber(code)); }
};

// The parts of the record that the loop's larger steps take; the smaller ones take their few
// members directly.
inline DrawContext drawContext(Composition& k) {
  return {k.platform, k.console,        k.settings,          k.loop,  k.workers,    k.canvas,
          k.fill,     k.target,         k.firstPictureOfRun, k.stats, k.pngOffsets, k.atlas,
          k.mapLines, k.monitorOffsetX, k.monitorOffsetY};
}
inline DecodeAheadContext decodeAheadContext(Composition& k) {
  return {k.platform, k.console, k.settings, k.loop, k.pictures, k.random, k.decoder, k.workers};
}

}  // namespace kolamo
