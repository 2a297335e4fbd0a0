// Scaling a decoded picture into the target rectangle and drawing it into the canvas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "decode/decoded_picture.h"
#include "decode/png_offsets.h"
#include "layout/canvas.h"
#include "layout/fill_buffer.h"
#include "layout/layout_context.h"
#include "placement/atlas_frames.h"
#include "placement/loop_state.h"
#include "placement/run_stats.h"
#include "placement/settings.h"
#include "placement/single_picture.h"
#include "placement/streamed_picture.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/run_status.h"
#include "platform/text.h"
#include "platform/worker_pool.h"

namespace kolamo {

// Bit 31 of Settings::backgroundColour (bgfirst): the colour is taken from each run's first
// drawing.
inline constexpr uint32_t kBackgroundFromFirstPixel = 0x80000000u;

// The background colour in use: `given`, the options' colour, or under bgfirst (bit 31, which
// stays set so that the next run takes the colour anew) the colour of `firstPixel`, the top-left
// pixel of the run's first drawing, once there is one.
inline uint32_t backgroundInUse(uint32_t given, const std::optional<uint32_t>& firstPixel) {
  if ((given & kBackgroundFromFirstPixel) == 0 || !firstPixel) return given;
  return kBackgroundFromFirstPixel | *firstPixel;
}

// The parts of the placement loop's record that drawing a picture reads and changes;
// drawContext (composition.h) hands them out.
struct DrawContext {
  Platform& platform;  // the screen size for force43, the hwnd= window
  Console& console;
  const Settings& settings;
  const LoopState& loop;  // the mosaic, its minimums and the spacing mode as the loop has them
  AreaSize area;          // the size of the area being composed: the canvas's, the scaled cap
  WorkerPool& workers;    // the resampler's bands
  Canvas& canvas;
  FillBuffer& fill;
  TargetRect& target;
  bool& firstPictureOfRun;
  std::optional<uint32_t>& firstPixelColour;  // the run's first drawing settles bgfirst
  RunStats& stats;                            // missing mandatory chunks count as failed
  const PngOffsets& pngOffsets;
  AtlasFrames& atlas;
  std::string& mapLines;
  // Where the canvas stands in the written picture (0, 0 without monitors).
  int32_t monitorOffsetX = 0;
  int32_t monitorOffsetY = 0;
};

struct DrawResult {
  bool drawn = false;
  int32_t x = 0, y = 0, width = 0, height = 0;  // as finally used, in canvas coordinates
  RunStatus status;  // ends the run when the scaled copy or the canvas cannot be had
};

// Fits `picture` into the target, draws it into the canvas (created when absent), marks the fill
// buffer, shrinks the target, paints the hwnd= window, appends the map line and records the atlas
// frame. When the picture is declined (it prints why) nothing has changed and drawn is false;
// when memory is short, status says so (nothing has been printed about it).
// With `ready` holding the picture already scaled (decodeForDrawing), its pixels are drawn
// (and taken) instead of scaling `picture`'s, which may then have none.
DrawResult drawPicture(const DrawContext& ctx, TextView path, const DecodedPicture& picture,
                       ScaledPicture* ready = nullptr);

// The size drawPicture scales a width x height picture to in `target`, and the part of it that
// is scaled (all of it but under fill), decided as drawPicture decides them but printing
// nothing; `scaled` is false when it would decline the picture, copy it unscaled, or cover the
// region with its blurred copy (blurfill), and under force43.
struct DrawnSize {
  bool scaled = false;
  int32_t width = 0, height = 0;
  PictureCut cut;
};
DrawnSize drawnSize(const DrawContext& ctx, const TargetRect& target, uint32_t width,
                    uint32_t height);

}  // namespace kolamo
