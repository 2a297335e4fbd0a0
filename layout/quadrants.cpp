#include "layout/quadrants.h"

#include <algorithm>
#include <limits>

#include "layout/quadrant_string.h"

namespace kolamo {
namespace {

struct Walk {
  LayoutContext& k;
  const RegionFiller& fillRegion;
  bool horizontal;
  TextView text;
  int32_t areaWidth;
  int32_t areaHeight;
  int32_t weightSum;
  int32_t x = 0;  // the running position
  int32_t y = 0;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

RunStatus quadrantError(LayoutContext& k, TextView message, ExitCode code) {
  k.console.print(message);
  return RunStatus::setExitStatus(code);
}

// The share of `size` that weight `weight` of `sum` gets: the quotient first, both in double
// precision, then truncated. A shuffled string with stray brackets can bring a weight before the
// first "]" that the sum never saw (even with a sum of 0); such a share saturates instead of
// leaving the integer range, and the caller keeps it to the area.
int32_t share(int32_t size, int32_t sum, int32_t weight) {
  const double quotient = static_cast<double>(sum) / weight;
  const double part = size / quotient;
  if (!(part < static_cast<double>(std::numeric_limits<int32_t>::max()))) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(part);
}

// Only a string the shuffle has turned around its stray brackets can ask for more than the
// area; such a quadrant keeps to the area (a guard for the rectangles of a group).
Rect keptInArea(const Walk& w, Rect r) {
  r.width = std::clamp(r.width, 0, std::max(0, w.areaWidth - r.x));
  r.height = std::clamp(r.height, 0, std::max(0, w.areaHeight - r.y));
  return r;
}

// Fills one quadrant on its own.
RunStatus fillQuadrant(Walk& w, const Rect& quadrant, bool inGroup) {
  LayoutContext& k = w.k;
  k.target = keptInArea(w, quadrant);
  const Rect& t = k.target;
  restrictToRect(k.fill, t.x, t.y, t.width, t.height);
  k.console.print(inGroup ? u"Clearing fill buffer at sub (%d,%d) for %dx%d\n"
                          : u"Clearing fill buffer at (%d,%d) for %dx%d\n",
                  {t.x, t.y, t.width, t.height});
  return w.fillRegion();
}

// Walks the group whose first character is at `pos`, dividing `band`; moves `pos` to the
// position after its "]" (or the end).
RunStatus walkGroup(Walk& w, const Rect& band, size_t& pos) {
  const std::optional<int32_t> groupSum = quadrantWeightSum(w.text, pos);
  if (!groupSum)
    return quadrantError(w.k, u"Error parsing quadrant string!\n", ExitCode::badQuadrantString);
  int32_t gx = band.x;
  int32_t gy = band.y;
  for (; pos < w.text.size(); ++pos) {
    const char16_t c = w.text[pos];
    if (c == u']') {
      ++pos;
      return RunStatus::proceed();
    }
    if (!isDigit(c)) {
      return quadrantError(w.k, u"Error parsing quadrant substring digits!\n",
                           ExitCode::badQuadrantDigits);
    }
    if (c == u'0') {
      return quadrantError(w.k, u"Bad value in quadrant string!\n", ExitCode::badQuadrantString);
    }
    const int32_t weight = c - u'0';
    Rect r{gx, gy, band.width, band.height};
    if (w.horizontal) {
      r.height = share(w.areaHeight, *groupSum, weight);
      gy += r.height;
    } else {
      r.width = share(w.areaWidth, *groupSum, weight);
      gx += r.width;
    }
    const RunStatus status = fillQuadrant(w, r, true);
    if (status.ending()) return status;
  }
  return RunStatus::proceed();
}

// The column (horizontal) or row (vertical) of top-level weight `weight` at the running
// position, which moves on past it. The band keeps to the area, so the running position never
// passes its edge.
Rect nextBand(Walk& w, int32_t weight) {
  Rect band;
  if (w.horizontal) {
    band = {w.x, 0, share(w.areaWidth, w.weightSum, weight), w.areaHeight};
    band.width = std::min(band.width, w.areaWidth - w.x);
    w.x += band.width;
    w.y = 0;
  } else {
    band = {0, w.y, w.areaWidth, share(w.areaHeight, w.weightSum, weight)};
    band.height = std::min(band.height, w.areaHeight - w.y);
    w.y += band.height;
    w.x = 0;
  }
  return band;
}

// A "[" is taken only right after its top-level digit; one anywhere else has no band to divide
// and is a stray character like a "]" that closes no group.
RunStatus walkTopLevel(Walk& w) {
  size_t pos = 0;
  while (pos < w.text.size()) {
    const char16_t c = w.text[pos];
    if (!isDigit(c)) {
      return quadrantError(w.k, u"Error parsing quadrant string digits!\n",
                           ExitCode::badQuadrantString);
    }
    if (c == u'0') {
      return quadrantError(w.k, u"Bad value in quadrant string!\n", ExitCode::badQuadrantString);
    }
    const Rect band = nextBand(w, c - u'0');
    RunStatus status;
    if (pos + 1 < w.text.size() && w.text[pos + 1] == u'[') {
      w.k.target = band;
      pos += 2;
      status = walkGroup(w, band, pos);
    } else {
      status = fillQuadrant(w, band, false);
      ++pos;
    }
    if (status.ending()) return status;
  }
  return RunStatus::proceed();
}

// Creates the canvas and the fill buffer of the area when absent.
RunStatus prepareArea(LayoutContext& k, int32_t width, int32_t height) {
  if (!k.canvas.exists()) {
    const RunStatus canvas = createCanvasOrReport(k.canvas, width, height, "canvas");
    if (canvas.ending()) return canvas;
  }
  if (!k.fill.exists()) return createFillBufferOrReport(k.fill, width, height);
  return RunStatus::proceed();
}

}  // namespace

RunStatus layoutQuadrants(LayoutContext& k, QuadrantOrientation orientation,
                          const RegionFiller& fillRegion) {
  const bool horizontal = orientation == QuadrantOrientation::horizontal;
  const std::optional<Text>& option = horizontal ? k.hQuadrants : k.vQuadrants;
  Text text = cutQuadrantString(option ? TextView(*option) : TextView());
  const std::optional<int32_t> weightSum = quadrantWeightSum(text, 0);
  if (!weightSum) {
    return quadrantError(k, u"Error parsing quadrant string!\n", ExitCode::badQuadrantString);
  }
  if (k.randomQuads) shuffleQuadrants(text, k.random);
  const AreaSize area = k.area();
  const int32_t width = area.width;
  const int32_t height = area.height;
  const RunStatus prepared = prepareArea(k, width, height);
  if (prepared.ending()) return prepared;
  Walk w{k, fillRegion, horizontal, text, width, height, *weightSum};
  return walkTopLevel(w);
}

}  // namespace kolamo
