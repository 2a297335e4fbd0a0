#include "placement/draw_picture.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "placement/atlas_frames.h"
#include "placement/composition.h"
#include "placement/map_file.h"
#include "placement/resample.h"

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

void fitAxis(Composition& k, const DecodedPicture& pic, Fit& fit) {
  const TargetRect& t = k.target;
  const double w0 = pic.width, h0 = pic.height;
  if (!k.settings.noScale()) {
    fit.sx = static_cast<double>(t.width) / w0;
    fit.sy = static_cast<double>(t.height) / h0;
  }
  k.console.print(u"Scale:  %f x %f\n", {fit.sx, fit.sy});
  fit.axis = kAxisY;
  if (w0 * fit.sy > t.width) fit.axis = kAxisX;
  if (h0 * fit.sx > t.height) fit.axis = kAxisY;
  k.console.print(u"Decided scale (1=X, 2=Y): %d\n", {fit.axis});
  if (fit.axis == kAxisX) {
    fit.sy = fit.sx;
  } else {
    fit.sx = fit.sy;
  }
}

// The other axis absorbs the screen's departure from 4:3; an unknown screen changes nothing.
void applyForce43(Composition& k, Fit& fit) {
  const ScreenSize screen = k.platform.primaryScreenSize();
  if (screen.width <= 0 || screen.height <= 0) return;
  const double cx = screen.width, cy = screen.height;
  if (fit.axis == kAxisX) {
    const double t = cy / (cx / kFourThirds);
    fit.sy *= t;
    k.console.print(u"Y scale ratio - %f - new scale %f\n", {t, fit.sy});
  } else {
    const double t = cx / (cy * kFourThirds);
    fit.sx *= t;
    k.console.print(u"X scale ratio - %f - new scale %f\n", {t, fit.sx});
  }
}

bool withinScaleLimits(Composition& k, const Fit& fit) {
  const Settings& s = k.settings;
  const double scale = fit.axis == kAxisY ? fit.sy : fit.sx;
  if (!s.noScale() && scale > s.maxScale) {
    k.console.print(u"Rejecting - scale larger than maxscale (%d).\n", {s.maxScale});
    return false;
  }
  if (s.minScale > 0 && scale < s.minScale) {
    k.console.print(u"Rejecting - scale smaller than minscale (%d).\n", {s.minScale});
    return false;
  }
  return true;
}

void outputSize(Composition& k, const DecodedPicture& pic, Fit& fit) {
  const TargetRect& t = k.target;
  const double w1 = pic.width * fit.sx, h1 = pic.height * fit.sy;
  if (fit.axis == kAxisY) {
    fit.regionFull = t.width - truncToInt32(w1) < k.settings.minMosaicWidth;
  } else {
    fit.regionFull = t.height - truncToInt32(h1) < k.settings.minMosaicHeight;
  }
  if (fit.sx == 1.0 && fit.sy == 1.0) {
    fit.ow = static_cast<int32_t>(pic.width);
    fit.oh = static_cast<int32_t>(pic.height);
  } else {
    fit.ow = truncToInt32(w1 + 0.5);
    fit.oh = truncToInt32(h1 + 0.5);
  }
  if (k.settings.stretchLast && fit.regionFull) {
    k.console.print(u"Note: stretch is overriding aspect ratio based scaling\n");
    fit.ow = t.width;
    fit.oh = t.height;
  }
  // Tiny factors or a random target of width 0 would leave nothing to resample or draw.
  fit.ow = std::max(fit.ow, 1);
  fit.oh = std::max(fit.oh, 1);
  k.console.print(u"Output size: %d x %d\n", {fit.ow, fit.oh});
}

// Decides the fit; false (after the message) when the picture is declined.
bool decideFit(Composition& k, const DecodedPicture& pic, Fit& fit) {
  const TargetRect& t = k.target;
  if (k.settings.noScale() && (int64_t{t.width} < pic.width || int64_t{t.height} < pic.height)) {
    k.console.print(u"Rejecting - image too large for noscale.\n");
    return false;
  }
  fitAxis(k, pic, fit);
  if (k.settings.force43) applyForce43(k, fit);
  if (!withinScaleLimits(k, fit)) return false;
  outputSize(k, pic, fit);
  return true;
}

// The largest scaled copy that is tried: the picture cap, or the area being composed when that
// is larger, since a picture scaled to fill a large output is as large as the output.
uint64_t maxScaledPixels(const Settings& s) {
  const uint64_t area = uint64_t{static_cast<uint32_t>(std::max(s.outputWidth, 0))} *
                        static_cast<uint32_t>(std::max(s.outputHeight, 0));
  return std::max(kMaxPicturePixels, area);
}

// The scaled copy; an empty buffer (with the out-of-memory status set) when memory is short or
// the size is beyond what maxScaledPixels allows.
Buffer scaledCopy(Composition& k, const DecodedPicture& pic, const Fit& fit, RunStatus& status) {
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(fit.ow)} * static_cast<uint32_t>(fit.oh);
  const size_t bytes = static_cast<size_t>(pixels) * 3;
  Buffer scaled = pixels <= maxScaledPixels(k.settings) ? allocateBuffer(bytes) : Buffer{};
  if (!scaled) {
    status = RunStatus::outOfMemory("scaled picture", bytes);
    return scaled;
  }
  if (static_cast<uint32_t>(fit.ow) == pic.width && static_cast<uint32_t>(fit.oh) == pic.height) {
    std::memcpy(scaled.data(), pic.pixels.data(), bytes);
  } else {
    resampleBSpline(pic.pixels.data(), static_cast<int32_t>(pic.width),
                    static_cast<int32_t>(pic.height), scaled.data(), fit.ow, fit.oh, &k.workers);
  }
  return scaled;
}

RunStatus ensureCanvas(Composition& k) {
  if (k.canvas.exists()) return RunStatus::proceed();
  const Settings& s = k.settings;
  return createCanvasOrReport(k.canvas, s.outputWidth, s.outputHeight, "canvas");
}

// Where in the target the picture goes: its top-left corner, or centred across a strip that
// no other picture could use.
void position(Composition& k, const Fit& fit, int32_t& x, int32_t& y) {
  const TargetRect& t = k.target;
  x = t.x;
  y = t.y;
  if (k.settings.noScale() || !fit.regionFull) return;
  if (fit.axis == kAxisY && t.width > fit.ow) {
    k.console.print(u"Rect is full - centering\n");
    x += (t.width - fit.ow) / 2;
  } else if (fit.axis == kAxisX && t.height > fit.oh) {
    k.console.print(u"Rect is full - centering\n");
    y += (t.height - fit.oh) / 2;
  }
}

// Marks the used space; the spacing mode's first picture gets a fixed block and is centred in
// it, though never pushed left of column 0 when it is wider than the block.
void markUsed(Composition& k, const Fit& fit, int32_t& x, int32_t y) {
  const TargetRect& t = k.target;
  if (k.settings.vexaSpacing && k.firstPictureOfRun) {
    if (x != 0 || y != 0) {
      k.console.print(u"Warning: Vexa Spacing is not happening at 0,0 like we expect - %d,%d\n",
                      {x, y});
    }
    if (fit.oh > kSpacingBlock || fit.ow > kSpacingBlock) {
      k.console.print(u"Warning: Vexa Spacing is not less than 48x48 like we expect - %d,%d\n",
                      {fit.ow, fit.oh});
    }
    markFilled(k.fill, x, y, kSpacingBlock, kSpacingBlock);
    k.console.print(u"Padding to 48x48 and centering..\n");
    x = std::max(x + (kSpacingBlock - fit.ow) / 2, 0);
  } else if (fit.regionFull && !k.settings.noScale()) {
    markFilled(k.fill, t.x, t.y, t.width, t.height);
  } else {
    markFilled(k.fill, x, y, fit.ow, fit.oh);
  }
}

void fillCanvas(Canvas& canvas, uint32_t colour) {
  const uint8_t rgb[3] = {static_cast<uint8_t>((colour >> 16) & 255),
                          static_cast<uint8_t>((colour >> 8) & 255),
                          static_cast<uint8_t>(colour & 255)};
  const size_t rowBytes = static_cast<size_t>(canvas.width) * 3;
  uint8_t* first = canvas.pixels.data();
  for (size_t i = 0; i < rowBytes; ++i) first[i] = rgb[i % 3];
  for (int32_t y = 1; y < canvas.height; ++y) std::memcpy(canvas.at(0, y), first, rowBytes);
}

// The run's first drawing settles the background: taken from the picture's top-left pixel
// under bgfirst (bit 31 stays set so the next run takes it anew), then painted over the canvas.
void firstDrawing(Composition& k, const uint8_t* scaled) {
  if (!k.firstPictureOfRun) return;
  k.firstPictureOfRun = false;
  uint32_t& bg = k.settings.backgroundColour;
  if (bg & 0x80000000u) {
    bg = 0x80000000u | (uint32_t{scaled[0]} << 16) | (uint32_t{scaled[1]} << 8) | scaled[2];
  }
  if (bg != 0) fillCanvas(k.canvas, bg);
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

bool usable(const DecodedPicture& pic) {
  const uint64_t pixels = uint64_t{pic.width} * pic.height;
  return pic.width > 0 && pic.height > 0 && pixels <= kMaxPicturePixels &&
         pic.pixels.size() >= pixels * 3;
}

}  // namespace

DrawResult drawPicture(Composition& k, TextView path, const DecodedPicture& picture) {
  if (!usable(picture)) return {};
  k.console.print(u"Image:  %d x %d\n", {picture.width, picture.height});
  k.console.print(u"Output: %d x %d\n", {k.target.width, k.target.height});
  Fit fit;
  if (!decideFit(k, picture, fit)) return {};
  DrawResult result;
  const Buffer scaled = scaledCopy(k, picture, fit, result.status);
  if (!scaled) return result;
  result.status = ensureCanvas(k);
  if (result.status.ending()) return result;

  int32_t x = 0, y = 0;
  position(k, fit, x, y);
  markUsed(k, fit, x, y);
  TargetRect& t = k.target;
  t.x += fit.ow;
  t.y += fit.oh;
  t.width -= fit.ow;
  t.height -= fit.oh;
  k.console.print(u"Draw at: %d,%d\n", {x, y});

  firstDrawing(k, scaled.data());
  copyIntoCanvas(k.canvas, scaled.data(), x, y, fit.ow, fit.oh);
  if (k.settings.targetWindow != 0) {
    // A window that cannot be drawn on is passed over: the canvas is what counts.
    k.platform.paintWindow(k.settings.targetWindow, x + k.monitorOffsetX, y + k.monitorOffsetY,
                           fit.ow, fit.oh, scaled.data());
  }
  reportMissingChunks(k);
  if (!k.settings.mapPath.empty()) appendMapLine(k, path, x, y, fit.ow, fit.oh, k.pngOffsets);
  recordAtlasFrame(k, path, x, y, fit.ow, fit.oh);
  return {true, x, y, fit.ow, fit.oh, RunStatus::proceed()};
}

}  // namespace kolamo
