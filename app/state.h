// Everything the process holds for its whole life, in one record that main creates. Tests build
// a fresh one over a fake platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/settings.h"
#include "catalogue/picture_list.h"
#include "decode/decode_picture.h"
#include "decode/png_offsets.h"
#include "layout/fill_buffer.h"
#include "placement/atlas_frames.h"
#include "placement/canvas.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/random.h"
#include "platform/worker_pool.h"

namespace kolamo {

struct RunStats {
  int32_t picturesRead = 0;
  int32_t duplicates = 0;
  int32_t blanks = 0;
  int32_t flipped = 0;
  int32_t failed = 0;
};

struct MonitorList {
  static constexpr int kMaxMonitors = 9;
  std::vector<MonitorRect> rects;  // in the order the platform reported them; never shrinks
  // Where the last layout put monitor coordinates in the composite (x - imageOffsetX).
  int32_t imageOffsetX = 0;
  int32_t imageOffsetY = 0;
};

struct ServerEvents {
  std::unique_ptr<NamedEvent> trigger;
  std::unique_ptr<NamedEvent> complete;
  std::unique_ptr<NamedEvent> terminate;
};

// Exit codes of the allocation failures that end a run (the memory for a canvas, a fill buffer,
// a composite or a scaled copy could not be had).
inline constexpr int32_t kExitOutOfMemory = 40;
// Exit code of an option error.
inline constexpr int32_t kExitOptionError = 2;
// Exit code when the server events cannot be created.
inline constexpr int32_t kExitEventFailure = 50;

struct Kolamo {
  explicit Kolamo(Platform& p) : platform(p), console(p) {}

  Platform& platform;
  Console console;

  std::vector<Text> arguments;  // the command line, the program path first
  Settings settings;
  bool argumentsOk = true;
  Text programFolder;
  Text scanFolder;

  PictureList pictures;
  RunStats stats;
  int32_t errorCode = 0;
  Random random;
  bool firstPictureOfRun = true;

  Canvas canvas;
  FillBuffer fill;
  TargetRect target;
  PngOffsets pngOffsets;
  AtlasFrames atlas;
  DecoderState decoder;

  MonitorList monitors;
  int32_t monitorOffsetX = 0;
  int32_t monitorOffsetY = 0;

  ServerEvents events;

  // Threads beside the main one (KOLAMO_THREADS); started at start-up, none in tests unless
  // a test starts them. Results never depend on how many there are.
  WorkerPool workers;

  // Set once the process is to end: the exit status main returns. Every loop checks it.
  std::optional<int32_t> exitStatus;
  bool ending() const { return exitStatus.has_value(); }

  // Sets errorCode unless an earlier code is already set.
  void setErrorCode(int32_t code) {
    if (errorCode == 0) errorCode = code;
  }
  // Ends at once with `status`, without the pause or the count replacements of errorExit.
  void abortNow(int32_t status) {
    if (!exitStatus) exitStatus = status;
  }
};

// The one orderly way out: the optional key-press pause (stoponerr), then the exit status from
// the code, or from the counters with returncount / returnfailed. Sets k.exitStatus.
void errorExit(Kolamo& k, int32_t code);

// Reports memory that could not be had for `what` and ends the process with kExitOutOfMemory.
void failAllocation(Kolamo& k, const char* what, uint64_t bytes);

}  // namespace kolamo
