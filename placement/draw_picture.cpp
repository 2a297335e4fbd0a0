#include "placement/draw_picture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "placement/atlas_frames.h"
#include "placement/map_file.h"
#include "placement/resample.h"
#include "placement/single_picture.h"

namespace kolamo {
namespace {

constexpr int32_t kAxisX = 1;
constexpr int32_t kAxisY = 2;
constexpr double kFourThirds = 1.3333333333333333;
constexpr int32_t kSpacingBlock = 48;

// Truncation toward zero into 32 bits; values beyond the range saturate instead of being
// undefined.
int32_t truncToInt32(double v) {
  if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// Everything drawPicture decides before it touches any state.
struct Fit {
  double sx = 1.0, sy = 1.0;
  int32_t axis = kAxisY;
  bool regionFull = false;
  int32_t ow = 0, oh = 0;
};

void fitAxis(Console& console, const Settings& s, const TargetRect& t, const DecodedPicture& pic,
             Fit& fit) {
  const double w0 = pic.width, h0 = pic.height;
  if (!s.noScale()) {
    fit.sx = static_cast<double>(t.width) / w0;
    fit.sy = static_cast<double>(t.height) / h0;
  }
  console.print(u"Scale:  %f x %f\n", {fit.sx, fit.sy});
  fit.axis = kAxisY;
  if (w0 * fit.sy > t.width) fit.axis = kAxisX;
  if (h0 * fit.sx > t.height) fit.axis = kAxisY;
  console.print(u"Decided scale (1=X, 2=Y): %d\n", {fit.axis});
  if (fit.axis == kAxisX) {
    fit.sy = fit.sx;
  } else {
    fit.sx = fit.sy;
  }
}

// The other axis absorbs the screen's departure from 4:3; an unknown screen changes nothing.
void applyForce43(Platform& platform, Console& console, Fit& fit) {
  const ScreenSize screen = platform.primaryScreenSize();
  if (screen.width <= 0 || screen.height <= 0) return;
  const double cx = screen.width, cy = screen.height;
  if (fit.axis == kAxisX) {
    const double t = cy / (cx / kFourThirds);
    fit.sy *= t;
    console.print(u"Y scale ratio - %f - new scale %f\n", {t, fit.sy});
  } else {
    const double t = cx / (cy * kFourThirds);
    fit.sx *= t;
    console.print(u"X scale ratio - %f - new scale %f\n", {t, fit.sx});
  }
}

bool withinScaleLimits(Console& console, const Settings& s, const Fit& fit) {
  const double scale = fit.axis == kAxisY ? fit.sy : fit.sx;
  if (!s.noScale() && scale > s.maxScale) {
    console.print(u"Rejecting - scale larger than maxscale (%d).\n", {s.maxScale});
    return false;
  }
  if (s.minScale > 0 && scale < s.minScale) {
    console.print(u"Rejecting - scale smaller than minscale (%d).\n", {s.minScale});
    return false;
  }
  return true;
}

void outputSize(Console& console, const Settings& s, const LoopState& loop, const TargetRect& t,
                const DecodedPicture& pic, Fit& fit) {
  const double w1 = pic.width * fit.sx, h1 = pic.height * fit.sy;
  if (fit.axis == kAxisY) {
    fit.regionFull = t.width - truncToInt32(w1) < loop.minMosaicWidth;
  } else {
    fit.regionFull = t.height - truncToInt32(h1) < loop.minMosaicHeight;
  }
  if (fit.sx == 1.0 && fit.sy == 1.0) {
    fit.ow = static_cast<int32_t>(pic.width);
    fit.oh = static_cast<int32_t>(pic.height);
  } else {
    fit.ow = truncToInt32(w1 + 0.5);
    fit.oh = truncToInt32(h1 + 0.5);
  }
  if (s.stretchLast && fit.regionFull) {
    console.print(u"Note: stretch is overriding aspect ratio based scaling\n");
    fit.ow = t.width;
    fit.oh = t.height;
  }
  // Tiny factors or a random target of width 0 would leave nothing to resample or draw.
  fit.ow = std::max(fit.ow, 1);
  fit.oh = std::max(fit.oh, 1);
  console.print(u"Output size: %d x %d\n", {fit.ow, fit.oh});
}

// Decides the fit; false (after the message) when the picture is declined.
bool decideFit(const DrawContext& ctx, Console& console, const TargetRect& t,
               const DecodedPicture& pic, Fit& fit) {
  const Settings& s = ctx.settings;
  if (s.noScale() && (int64_t{t.width} < pic.width || int64_t{t.height} < pic.height)) {
    console.print(u"Rejecting - image too large for noscale.\n");
    return false;
  }
  fitAxis(console, s, t, pic, fit);
  if (s.force43) applyForce43(ctx.platform, console, fit);
  if (!withinScaleLimits(console, s, fit)) return false;
  outputSize(console, s, ctx.loop, t, pic, fit);
  return true;
}

// The fill cover: the centred cut of the region's aspect, scaled to the whole region; false
// (after the message) when the scale limits decline it.
bool decideFillCut(const DrawContext& ctx, Console& console, const TargetRect& t,
                   const DecodedPicture& pic, PictureCut& cut, Fit& fit) {
  cut = centredCut(pic.width, pic.height, t.width, t.height);
  console.print(u"Cut to fill: %d x %d at %d,%d\n", {cut.width, cut.height, cut.x, cut.y});
  // The side that was cut is not the one that decides the scale.
  fit.axis = static_cast<uint32_t>(cut.width) < pic.width ? kAxisY : kAxisX;
  fit.sx = fit.sy = fit.axis == kAxisY ? static_cast<double>(t.height) / cut.height
                                       : static_cast<double>(t.width) / cut.width;
  if (!withinScaleLimits(console, ctx.settings, fit)) return false;
  fit.ow = t.width;
  fit.oh = t.height;
  fit.regionFull = true;
  console.print(u"Output size: %d x %d\n", {fit.ow, fit.oh});
  return true;
}

// The largest scaled copy that is tried: the picture cap, or the area being composed when that
// is larger, since a picture scaled to fill a large output is as large as the output.
uint64_t maxScaledPixels(const AreaSize& a) {
  const uint64_t area = uint64_t{static_cast<uint32_t>(std::max(a.width, 0))} *
                        static_cast<uint32_t>(std::max(a.height, 0));
  return std::max(kMaxPicturePixels, area);
}

// The scaled copy; an empty buffer (with the out-of-memory status set) when memory is short or
// the size is beyond what maxScaledPixels allows.
Buffer scaledCopy(const AreaSize& area, WorkerPool& workers, const DecodedPicture& pic,
                  const Fit& fit, RunStatus& status) {
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(fit.ow)} * static_cast<uint32_t>(fit.oh);
  const size_t bytes = static_cast<size_t>(pixels) * 3;
  Buffer scaled = pixels <= maxScaledPixels(area) ? allocateBuffer(bytes) : Buffer{};
  if (!scaled) {
    status = RunStatus::outOfMemory("scaled picture", bytes);
    return scaled;
  }
  if (static_cast<uint32_t>(fit.ow) == pic.width && static_cast<uint32_t>(fit.oh) == pic.height) {
    std::memcpy(scaled.data(), pic.pixels.data(), bytes);
  } else {
    resampleBSpline(pic.pixels.data(), static_cast<int32_t>(pic.width),
                    static_cast<int32_t>(pic.height), scaled.data(), fit.ow, fit.oh, &workers);
  }
  return scaled;
}

RunStatus ensureCanvas(Canvas& canvas, const AreaSize& area) {
  if (canvas.exists()) return RunStatus::proceed();
  return createCanvasOrReport(canvas, area.width, area.height, "canvas");
}

// Where in the target the picture goes: its top-left corner, or centred across a strip that
// no other picture could use.
void position(Console& console, const Settings& s, const TargetRect& t, const Fit& fit, int32_t& x,
              int32_t& y) {
  x = t.x;
  y = t.y;
  if (s.noScale() || !fit.regionFull) return;
  if (fit.axis == kAxisY && t.width > fit.ow) {
    console.print(u"Rect is full - centering\n");
    x += (t.width - fit.ow) / 2;
  } else if (fit.axis == kAxisX && t.height > fit.oh) {
    console.print(u"Rect is full - centering\n");
    y += (t.height - fit.oh) / 2;
  }
}

// Marks `space` used, which holds the picture at (x, y), but for the ring of `extrude` pixels
// around the picture that its extrusion covers: the copy search takes only marked space, and
// the extruded pixels are no part of any picture. The ring stays too narrow for any picture.
void markSpace(FillBuffer& fill, const Rect& space, int32_t x, int32_t y, int32_t ow, int32_t oh,
               int32_t extrude) {
  if (extrude == 0) {
    markFilled(fill, space.x, space.y, space.width, space.height);
    return;
  }
  markFilled(fill, x, y, ow, oh);
  const int64_t left = int64_t{x} - extrude, top = int64_t{y} - extrude;
  const int64_t right = int64_t{x} + ow + extrude, bottom = int64_t{y} + oh + extrude;
  const int64_t sx0 = space.x, sy0 = space.y;
  const int64_t sx1 = sx0 + space.width, sy1 = sy0 + space.height;
  auto mark = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    x0 = std::max(x0, sx0);
    y0 = std::max(y0, sy0);
    x1 = std::min(x1, sx1);
    y1 = std::min(y1, sy1);
    if (x0 >= x1 || y0 >= y1) return;
    markFilled(fill, static_cast<int32_t>(x0), static_cast<int32_t>(y0),
               static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0));
  };
  mark(sx0, sy0, sx1, top);       // above the ring
  mark(sx0, bottom, sx1, sy1);    // below it
  mark(sx0, top, left, bottom);   // left of it
  mark(right, top, sx1, bottom);  // right of it
}

// Marks the used space; the spacing mode's first picture gets a fixed block and is centred in
// it, though never pushed left of column 0 when it is wider than the block.
void markUsed(const DrawContext& ctx, const TargetRect& t, const Fit& fit, int32_t& x, int32_t y) {
  const int32_t extrude = ctx.settings.extrude;
  if (ctx.loop.vexaSpacing && ctx.firstPictureOfRun) {
    if (x != 0 || y != 0) {
      ctx.console.print(u"Warning: Vexa Spacing is not happening at 0,0 like we expect - %d,%d\n",
                        {x, y});
    }
    if (fit.oh > kSpacingBlock || fit.ow > kSpacingBlock) {
      ctx.console.print(u"Warning: Vexa Spacing is not less than 48x48 like we expect - %d,%d\n",
                        {fit.ow, fit.oh});
    }
    const Rect block{x, y, kSpacingBlock, kSpacingBlock};
    ctx.console.print(u"Padding to 48x48 and centering..\n");
    x = std::max(x + (kSpacingBlock - fit.ow) / 2, 0);
    markSpace(ctx.fill, block, x, y, fit.ow, fit.oh, extrude);
  } else if (fit.regionFull && !ctx.settings.noScale()) {
    markSpace(ctx.fill, t, x, y, fit.ow, fit.oh, extrude);
  } else {
    markFilled(ctx.fill, x, y, fit.ow, fit.oh);
  }
}

void fillCanvas(Canvas& canvas, uint32_t colour) {
  const uint8_t rgb[3] = {static_cast<uint8_t>((colour >> 16) & 255),
                          static_cast<uint8_t>((colour >> 8) & 255),
                          static_cast<uint8_t>(colour & 255)};
  const size_t rowBytes = canvas.rowBytes();
  uint8_t* first = canvas.row(0);
  for (size_t i = 0; i < rowBytes; ++i) first[i] = rgb[i % 3];
  for (uint32_t y = 1; y < canvas.height; ++y) std::memcpy(canvas.row(y), first, rowBytes);
}

// The run's first drawing settles the background: taken from the picture's top-left pixel
// under bgfirst, then painted over the canvas.
void firstDrawing(const DrawContext& ctx, const uint8_t* scaled) {
  if (!ctx.firstPictureOfRun) return;
  ctx.firstPictureOfRun = false;
  if (ctx.settings.backgroundColour & kBackgroundFromFirstPixel) {
    ctx.firstPixelColour = (uint32_t{scaled[0]} << 16) | (uint32_t{scaled[1]} << 8) | scaled[2];
  }
  const uint32_t bg = backgroundInUse(ctx.settings.backgroundColour, ctx.firstPixelColour);
  if (bg != 0) fillCanvas(ctx.canvas, bg);
}

// Copies the scaled rows into the canvas, clipped on every side.
void copyIntoCanvas(Canvas& canvas, const uint8_t* scaled, int32_t x, int32_t y, int32_t ow,
                    int32_t oh) {
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + ow, canvas.width);
  const int64_t y0 = std::max<int64_t>(y, 0),
                y1 = std::min<int64_t>(int64_t{y} + oh, canvas.height);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t bytes = static_cast<size_t>(x1 - x0) * 3;
  for (int64_t row = y0; row < y1; ++row) {
    const uint8_t* from = scaled + (static_cast<size_t>(row - y) * ow + (x0 - x)) * 3;
    std::memcpy(canvas.at(static_cast<int32_t>(x0), static_cast<int32_t>(row)), from, bytes);
  }
}

// extrude=: the picture's edge pixels repeated `extrude` pixels outward on every side (its
// corner pixels over the corners), clipped to the canvas.
void extrudeEdges(Canvas& canvas, const uint8_t* scaled, int32_t x, int32_t y, int32_t ow,
                  int32_t oh, int32_t extrude) {
  const int64_t x0 = std::max<int64_t>(int64_t{x} - extrude, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + ow + extrude, canvas.width);
  const int64_t y0 = std::max<int64_t>(int64_t{y} - extrude, 0);
  const int64_t y1 = std::min<int64_t>(int64_t{y} + oh + extrude, canvas.height);
  for (int64_t row = y0; row < y1; ++row) {
    const int64_t from = std::clamp<int64_t>(row - y, 0, oh - 1);
    const uint8_t* source = scaled + static_cast<size_t>(from) * static_cast<size_t>(ow) * 3;
    const bool inside = row >= y && row < int64_t{y} + oh;
    for (int64_t col = x0; col < x1; ++col) {
      if (inside && col == x) col = int64_t{x} + ow;  // the picture's own pixels are drawn
      if (col >= x1) break;
      const int64_t at = std::clamp<int64_t>(col - x, 0, ow - 1);
      std::memcpy(canvas.at(static_cast<int32_t>(col), static_cast<int32_t>(row)),
                  source + static_cast<size_t>(at) * 3, 3);
    }
  }
}

// The target with `spacing` pixels taken off every side: the space the picture is fitted into.
TargetRect innerTarget(const TargetRect& t, int32_t spacing) {
  if (spacing == 0) return t;
  const auto side = [spacing](int32_t length) {
    return static_cast<int32_t>(std::max<int64_t>(int64_t{length} - 2 * int64_t{spacing}, 0));
  };
  return {t.x + spacing, t.y + spacing, side(t.width), side(t.height)};
}

void fillRect(Canvas& canvas, const TargetRect& r, uint32_t colour) {
  const uint8_t rgb[3] = {static_cast<uint8_t>((colour >> 16) & 255),
                          static_cast<uint8_t>((colour >> 8) & 255),
                          static_cast<uint8_t>(colour & 255)};
  const int32_t x0 = std::max(r.x, 0), x1 = std::min<int64_t>(int64_t{r.x} + r.width, canvas.width);
  const int32_t y0 = std::max(r.y, 0);
  const int32_t y1 = std::min<int64_t>(int64_t{r.y} + r.height, canvas.height);
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* p = canvas.at(x0, y);
    for (int32_t x = x0; x < x1; ++x, p += 3) std::memcpy(p, rgb, 3);
  }
}

// The blurred copy that covers the region around a blurfill picture; empty (with the status
// set) when its memory cannot be had.
Buffer blurredBackground(const DrawContext& ctx, const TargetRect& t, const DecodedPicture& pic,
                         RunStatus& status) {
  const PictureCut cut = centredCut(pic.width, pic.height, t.width, t.height);
  Buffer back = fillCopy(pic.pixels.data(), pic.width, cut, t.width, t.height, &ctx.workers);
  if (!back || !blurRgb(back.data(), t.width, t.height, blurRadius(t.width, t.height))) {
    status = RunStatus::outOfMemory(
        "blurred background", static_cast<uint64_t>(t.width) * static_cast<uint64_t>(t.height) * 3);
    return Buffer{};
  }
  return back;
}

// What shows around a picture that has its region to itself: its blurred copy, or the
// background colour over the whole region (bgcolour= in every region, not only the first).
void paintRegionBackground(const DrawContext& ctx, RegionCover cover, const TargetRect& region,
                           const Buffer& blurred) {
  if (cover == RegionCover::blurFill) {
    copyIntoCanvas(ctx.canvas, blurred.data(), region.x, region.y, region.width, region.height);
    return;
  }
  const uint32_t bg = backgroundInUse(ctx.settings.backgroundColour, ctx.firstPixelColour);
  if ((cover != RegionCover::topLeft || ctx.settings.backgroundGiven) && bg != 0) {
    fillRect(ctx.canvas, region, bg);
  }
}

bool usable(const DecodedPicture& pic, const ScaledPicture* ready) {
  return pic.width > 0 && pic.height > 0 && pic.pixelCount() <= kMaxPicturePixels &&
         (pic.holdsAllPixels() || (ready != nullptr && ready->exists()));
}

}  // namespace

DrawnSize drawnSize(const DrawContext& ctx, const TargetRect& target, uint32_t width,
                    uint32_t height) {
  const Settings& s = ctx.settings;
  const int32_t spacing = pictureSpacing(s);
  const TargetRect t = innerTarget(target, spacing);
  const RegionCover cover = regionCover(s, ctx.loop.mosaic);
  if (s.force43 || cover == RegionCover::blurFill) return {};
  if (spacing > 0 && !s.noScale() && (t.width <= 0 || t.height <= 0)) return {};
  if (cover != RegionCover::topLeft && (t.width <= 0 || t.height <= 0)) return {};
  DecodedPicture header;
  header.width = width;
  header.height = height;
  Console silent;
  Fit fit;
  DrawnSize size;
  size.cut = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  if (cover == RegionCover::fill) {
    if (!decideFillCut(ctx, silent, t, header, size.cut, fit)) return {};
  } else {
    if (!decideFit(ctx, silent, t, header, fit)) return {};
    const uint64_t pixels = uint64_t{static_cast<uint32_t>(fit.ow)} * static_cast<uint32_t>(fit.oh);
    if (pixels > maxScaledPixels(ctx.area)) return {};
  }
  // Drawn at the size of its cut, the picture is copied, not scaled.
  if (fit.ow == size.cut.width && fit.oh == size.cut.height) return {};
  size.scaled = true;
  size.width = fit.ow;
  size.height = fit.oh;
  return size;
}

DrawResult drawPicture(const DrawContext& ctx, TextView path, const DecodedPicture& picture,
                       ScaledPicture* ready) {
  if (!usable(picture, ready)) return {};
  Console& console = ctx.console;
  const Settings& s = ctx.settings;
  // With padding the picture is fitted into the target less the spacing on every side.
  const int32_t spacing = pictureSpacing(s);
  const TargetRect t = innerTarget(ctx.target, spacing);
  console.print(u"Image:  %d x %d\n", {picture.width, picture.height});
  console.print(u"Output: %d x %d\n", {t.width, t.height});
  if (spacing > 0 && !s.noScale() && (t.width <= 0 || t.height <= 0)) {
    console.print(u"Rejecting - no room inside the padding.\n");
    return {};
  }
  const RegionCover cover = regionCover(s, ctx.loop.mosaic);
  if (cover != RegionCover::topLeft && (t.width <= 0 || t.height <= 0)) return {};
  Fit fit;
  PictureCut cut;
  if (cover == RegionCover::fill ? !decideFillCut(ctx, ctx.console, t, picture, cut, fit)
                                 : !decideFit(ctx, ctx.console, t, picture, fit)) {
    return {};
  }
  const bool streamed = ready != nullptr && ready->exists();
  // drawnSize decided a streamed picture's size as this fit does; another size would be a fault
  // of the caller, and the picture is passed over rather than drawn wrong.
  if (streamed && (ready->width != fit.ow || ready->height != fit.oh)) return {};
  DrawResult result;
  const Buffer scaled =
      streamed ? std::move(ready->pixels)
      : cover == RegionCover::fill
          ? fillCopy(picture.pixels.data(), picture.width, cut, fit.ow, fit.oh, &ctx.workers)
          : scaledCopy(ctx.area, ctx.workers, picture, fit, result.status);
  if (!scaled) {
    if (cover == RegionCover::fill) {
      result.status = RunStatus::outOfMemory(
          "scaled picture", static_cast<uint64_t>(fit.ow) * static_cast<uint64_t>(fit.oh) * 3);
    }
    return result;
  }
  const Buffer blurred =
      cover == RegionCover::blurFill ? blurredBackground(ctx, t, picture, result.status) : Buffer{};
  if (result.status.ending()) return result;
  result.status = ensureCanvas(ctx.canvas, ctx.area);
  if (result.status.ending()) return result;

  const TargetRect region = t;
  int32_t x = 0, y = 0;
  if (cover == RegionCover::topLeft) {
    position(console, s, t, fit, x, y);
    markUsed(ctx, t, fit, x, y);
  } else {
    // Alone in its region, the picture takes all of it.
    x = t.x + (t.width - fit.ow) / 2;
    y = t.y + (t.height - fit.oh) / 2;
    markSpace(ctx.fill, t, x, y, fit.ow, fit.oh, s.extrude);
  }
  // What is left right of and below the picture's corner; with padding it begins right after
  // the picture, whose spacing the next picture keeps from there.
  ctx.target = {t.x + fit.ow, t.y + fit.oh, t.width - fit.ow + spacing,
                t.height - fit.oh + spacing};
  console.print(u"Draw at: %d,%d\n", {x, y});

  firstDrawing(ctx, scaled.data());
  paintRegionBackground(ctx, cover, region, blurred);
  copyIntoCanvas(ctx.canvas, scaled.data(), x, y, fit.ow, fit.oh);
  if (s.extrude > 0) extrudeEdges(ctx.canvas, scaled.data(), x, y, fit.ow, fit.oh, s.extrude);
  // The window and the atlas show the written picture, where the canvas stands at the monitor's
  // offset; the map line keeps canvas coordinates.
  const int32_t shownX = x + ctx.monitorOffsetX;
  const int32_t shownY = y + ctx.monitorOffsetY;
  if (s.targetWindow != 0) {
    // A window that cannot be drawn on is passed over: the canvas is what counts.
    ctx.platform.paintWindow(s.targetWindow, shownX, shownY, fit.ow, fit.oh, scaled.data());
  }
  reportMissingChunks(console, s, ctx.pngOffsets, ctx.stats);
  appendMapLine(ctx.mapLines, s.mapPath, path, x, y, fit.ow, fit.oh, ctx.pngOffsets);
  recordAtlasFrame(ctx.atlas, s, path, shownX, shownY, fit.ow, fit.oh);
  return {true, x, y, fit.ow, fit.oh, RunStatus::proceed()};
}

}  // namespace kolamo
