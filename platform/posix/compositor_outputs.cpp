/*
 * Turns a compositor's outputs into rectangles in pixels, and finds a rectangle of one set in
 * another. The two axes are solved apart by `pixelStarts` and joined again by index, so results
 * keep the order of the input. `monitorsFromOutputs` only shifts the outcome of `pixelLayout`;
 * `matchingRect` uses neither and compares offsets from each set's corner, so the two origins need
 * not agree.
 */
#include "platform/posix/compositor_outputs.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace kolamo {
namespace {

struct Span {
  int64_t start = 0, end = 0;  // layout units, end exclusive
  int64_t pixels = 0;
};

// Pixel starts along one axis, by the rule of `pixelLayout`.
std::vector<int64_t> pixelStarts(const std::vector<Span>& spans) {
  std::vector<size_t> order(spans.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // An output that ends where another starts, or before, comes earlier in this order, so its pixel
  // start is final when the inner loop below reads it.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return spans[a].start < spans[b].start; });
  int64_t first = INT64_MAX;
  for (const Span& s : spans) first = std::min(first, s.start);
  std::vector<int64_t> starts(spans.size(), 0);
  for (size_t k = 0; k < order.size(); ++k) {
    const Span& s = spans[order[k]];
    int64_t start = s.start - first;
    for (size_t j = 0; j < k; ++j) {
      const Span& before = spans[order[j]];
      if (before.end <= s.start) {
        // With spans 0 to 1280 (2560 pixels) and 1300 to 3220, the second start is max(1300, 0 +
        // 2560 + 20) = 2580: the gap of 20 survives.
        start = std::max(start, starts[order[j]] + before.pixels + (s.start - before.end));
      }
    }
    starts[order[k]] = start;
  }
  return starts;
}

int32_t clampToInt(int64_t v) {
  // Half the range leaves room for later differences: the largest, INT32_MAX / 2 - INT32_MIN / 2,
  // is exactly INT32_MAX.
  return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

}  // namespace

std::vector<MonitorRect> pixelLayout(std::span<const CompositorOutput> outputs) {
  std::vector<Span> xs, ys;
  for (const CompositorOutput& o : outputs) {
    xs.push_back({o.logical.left, o.logical.right, o.pixelWidth});
    ys.push_back({o.logical.top, o.logical.bottom, o.pixelHeight});
  }
  const std::vector<int64_t> left = pixelStarts(xs), top = pixelStarts(ys);
  std::vector<MonitorRect> rects;
  for (size_t i = 0; i < outputs.size(); ++i) {
    rects.push_back({clampToInt(left[i]), clampToInt(top[i]),
                     clampToInt(left[i] + outputs[i].pixelWidth),
                     clampToInt(top[i] + outputs[i].pixelHeight)});
  }
  return rects;
}

std::vector<MonitorRect> monitorsFromOutputs(std::span<const CompositorOutput> outputs) {
  std::vector<MonitorRect> rects = pixelLayout(outputs);
  if (rects.empty()) return rects;
  // Copied first, because the loop overwrites `rects[0]` at once.
  const int32_t dx = rects[0].left, dy = rects[0].top;
  for (MonitorRect& r : rects) r = {r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
  return rects;
}

int matchingRect(std::span<const MonitorRect> ours, std::span<const MonitorRect> theirs,
                 size_t index) {
  auto corner = [](std::span<const MonitorRect> rects, int64_t& x, int64_t& y) {
    x = INT64_MAX;
    y = INT64_MAX;
    for (const MonitorRect& r : rects) {
      x = std::min<int64_t>(x, r.left);
      y = std::min<int64_t>(y, r.top);
    }
  };
  // This also rejects an empty `theirs`; with an empty `ours` the loop below does not run, so a
  // corner left at INT64_MAX is never subtracted.
  if (index >= theirs.size()) return -1;
  int64_t ox = 0, oy = 0, tx = 0, ty = 0;
  corner(ours, ox, oy);
  corner(theirs, tx, ty);
  const MonitorRect& t = theirs[index];
  for (size_t i = 0; i < ours.size(); ++i) {
    const MonitorRect& m = ours[i];
    if (m.left - ox == t.left - tx && m.top - oy == t.top - ty &&
        m.right - m.left == t.right - t.left && m.bottom - m.top == t.bottom - t.top) {
      return int(i);
    }
  }
  return -1;
}

}  // namespace kolamo
