#include "placement/duplicate_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/buffer.h"

namespace kolamo {
namespace {

constexpr int32_t kGram = CanvasIndex::kGramPixels;
constexpr size_t kGramBytes = size_t{kGram} * 3;

uint64_t hashGram(const uint8_t* gram) {
  uint64_t a;
  uint32_t b;
  std::memcpy(&a, gram, 8);
  std::memcpy(&b, gram + 8, 4);
  uint64_t h =
      a * 0x9E3779B97F4A7C15ull ^ (uint64_t{b} + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 31;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 29;
  return h;
}

// The picture as one pass compares it: pixel (px, py) of the view is the picture pixel that must
// equal canvas pixel (x + px, y + py). Mirrored views read the picture backwards in place, so a
// search needs no mirrored copy of a picture that may be hundreds of megabytes.
struct View {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool flipH = false;
  bool flipV = false;

  // View pixel (x, y).
  const uint8_t* pixel(int32_t y, int32_t x) const {
    return sourceRow(y) + static_cast<size_t>(flipH ? width - 1 - x : x) * 3;
  }
  // The stored picture row that view row y shows.
  const uint8_t* sourceRow(int32_t y) const {
    return pixels + static_cast<size_t>(flipV ? height - 1 - y : y) * width * 3;
  }
  // The run of kGram view pixels of row y from column x, into `out` (kGramBytes).
  void gram(int32_t y, int32_t x, uint8_t* out) const {
    const uint8_t* row = sourceRow(y);
    if (!flipH) {
      std::memcpy(out, row + static_cast<size_t>(x) * 3, kGramBytes);
      return;
    }
    for (int32_t i = 0; i < kGram; ++i) {
      std::memcpy(out + size_t(i) * 3, row + static_cast<size_t>(width - 1 - x - i) * 3, 3);
    }
  }
  // True when view row y equals the `width` pixels that start at `canvasRow`.
  bool rowEquals(int32_t y, const uint8_t* canvasRow) const {
    const uint8_t* row = sourceRow(y);
    if (!flipH) return std::memcmp(canvasRow, row, static_cast<size_t>(width) * 3) == 0;
    const uint8_t* p = row + static_cast<size_t>(width) * 3;
    for (int32_t x = 0; x < width; ++x, canvasRow += 3) {
      p -= 3;
      if (canvasRow[0] != p[0] || canvasRow[1] != p[1] || canvasRow[2] != p[2]) return false;
    }
    return true;
  }
};

View orient(const DecodedPicture& picture, MatchKind kind) {
  return {picture.pixels.data(), static_cast<int32_t>(picture.width),
          static_cast<int32_t>(picture.height),
          kind == MatchKind::hFlipped || kind == MatchKind::hvFlipped,
          kind == MatchKind::vFlipped || kind == MatchKind::hvFlipped};
}

// True when the view placed at (x, y) lies inside the canvas (64-bit: no overflow near the
// largest widths).
bool fitsAt(const Canvas& canvas, const View& view, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x + view.width <= canvas.width && y + view.height <= canvas.height;
}

bool covered(const FillBuffer& fill, int32_t x, int32_t y) {
  return x < fill.width && y < fill.height && fill.row(y)[x] != 0;
}

// True when every pixel of the view placed at (x, y) is marked used: only there do the canvas
// pixels stay as they are, since later pictures are drawn into free space alone. A copy that
// reached into free space would show whatever is drawn there later.
bool coveredWhole(const FillBuffer& fill, const View& view, int32_t x, int32_t y) {
  if (int64_t{x} + view.width > fill.width || int64_t{y} + view.height > fill.height) return false;
  const int32_t end = x + view.width;
  for (int32_t r = y; r < y + view.height; ++r) {
    if (fill.nextFreeInRow(r, x) < end) return false;
  }
  return true;
}

bool matchesAt(const Canvas& canvas, const View& view, int32_t x, int32_t y) {
  for (int32_t r = 0; r < view.height; ++r) {
    if (!view.rowEquals(r, canvas.at(x, y + r))) return false;
  }
  return true;
}

// The plain search: every covered position in column order. Used only when the memory for the
// indexes cannot be had, and as the reference the indexed passes are tested against.
std::optional<std::pair<int32_t, int32_t>> directPass(const Canvas& canvas, const FillBuffer& fill,
                                                      const View& view) {
  for (int32_t x = 0; fitsAt(canvas, view, x, 0); ++x) {
    for (int32_t y = 0; fitsAt(canvas, view, x, y); ++y) {
      if (covered(fill, x, y) && coveredWhole(fill, view, x, y) && matchesAt(canvas, view, x, y))
        return std::make_pair(x, y);
    }
  }
  return std::nullopt;
}

// kStep consecutive runs of one picture row: every copy has exactly one of them at a sampled
// column of the canvas, so their entries hold every copy.
struct Window {
  int32_t row = -1;
  int32_t first = 0;
  uint64_t cost = UINT64_MAX;
};

constexpr uint64_t kCheapEnough = uint64_t{CanvasIndex::kStep} * 2;

void scoreRow(const View& view, int32_t py, const CanvasIndex& index, std::vector<uint32_t>& costs,
              Window& best) {
  const int32_t grams = view.width - kGram + 1;
  costs.resize(static_cast<size_t>(grams));
  uint8_t gram[kGramBytes];
  for (int32_t o = 0; o < grams; ++o) {
    view.gram(py, o, gram);
    costs[static_cast<size_t>(o)] =
        CanvasIndex::isUniform(gram) ? UINT32_MAX : index.countFor(gram);
  }
  for (int32_t first = 0; first + CanvasIndex::kStep <= grams; ++first) {
    uint64_t sum = 0;
    for (int32_t o = first; o < first + CanvasIndex::kStep && sum != UINT64_MAX; ++o) {
      const uint32_t c = costs[static_cast<size_t>(o)];
      sum = c == UINT32_MAX ? UINT64_MAX : sum + c;
    }
    if (sum < best.cost) best = {py, first, sum};
  }
}

// The cheapest window among a few spread rows, then among all rows when those had none.
Window chooseWindow(const View& view, const CanvasIndex& index, std::vector<uint32_t>& costs) {
  Window best;
  const int32_t h = view.height;
  const std::array<int32_t, 9> spread{h / 2,     h / 4,     3 * h / 4, h / 8, 3 * h / 8,
                                      5 * h / 8, 7 * h / 8, 0,         h - 1};
  for (int32_t py : spread) {
    scoreRow(view, py, index, costs, best);
    if (best.cost <= kCheapEnough) return best;
  }
  if (best.row >= 0) return best;
  for (int32_t py = 0; py < h && best.cost > kCheapEnough; ++py)
    scoreRow(view, py, index, costs, best);
  return best;
}

using Position = std::optional<std::pair<int32_t, int32_t>>;

// A copy position packed so that the candidates sort by smallest x, then smallest y.
uint64_t packPosition(int32_t x, int32_t y) {
  return uint64_t{static_cast<uint32_t>(x)} << 32 | static_cast<uint32_t>(y);
}

// The first of the candidates (packPosition) where the view lies on used space and matches the
// canvas.
Position firstMatch(const Canvas& canvas, const FillBuffer& fill, const View& view,
                    std::vector<uint64_t>& candidates) {
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (uint64_t c : candidates) {
    const auto x = static_cast<int32_t>(c >> 32);
    const auto y = static_cast<int32_t>(c & 0xFFFFFFFFu);
    if (coveredWhole(fill, view, x, y) && matchesAt(canvas, view, x, y)) {
      return std::make_pair(x, y);
    }
  }
  return std::nullopt;
}

Position windowPass(const Canvas& canvas, const FillBuffer& fill, const View& view,
                    const CanvasIndex& index, const Window& window,
                    std::vector<uint64_t>& candidates) {
  candidates.clear();
  uint8_t gram[kGramBytes];
  for (int32_t o = window.first; o < window.first + CanvasIndex::kStep; ++o) {
    view.gram(window.row, o, gram);
    index.forEachEntry(gram, canvas.width, [&](int32_t gx, int32_t gy) {
      const int32_t x = gx - o;
      const int32_t y = gy - window.row;
      if (!fitsAt(canvas, view, x, y)) return;
      if (std::memcmp(canvas.at(gx, gy), gram, kGramBytes) != 0) return;  // stale or collision
      if (covered(fill, x, y)) candidates.push_back(packPosition(x, y));
    });
  }
  return firstMatch(canvas, fill, view, candidates);
}

bool samePixel(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// How a run of one colour in a view row pins a copy down. A run with other colours on both
// sides stands in the canvas as a run of exactly its length; a run that ends at the picture's
// right edge begins where it begins in the copy but may go on beyond it; a row of one colour
// lies inside a canvas run at least as long as the picture is wide. A run that begins at the
// left edge without reaching the right one gives no position and is not used.
enum class AnchorMode { exact, atLeast, covering };

struct RunAnchor {
  int32_t row = -1;
  int32_t offset = 0;
  int32_t length = 0;
  AnchorMode mode = AnchorMode::exact;
  const uint8_t* rgb = nullptr;
  uint64_t cost = UINT64_MAX;
};

// The shortest canvas run that can hold the anchor.
int32_t shortestRun(const RunAnchor& a, const View& view) {
  return a.mode == AnchorMode::covering ? view.width : a.length;
}

uint64_t anchorCost(const RunIndex& runs, const RunAnchor& a, const View& view) {
  const int32_t key = RunIndex::lengthKey(shortestRun(a, view));
  if (a.mode == AnchorMode::exact) return runs.countFor(a.rgb, key);
  uint64_t sum = 0;
  for (int32_t k = key; k <= RunIndex::kLengthCap; ++k) sum += runs.countFor(a.rgb, k);
  // A covering run offers a span of positions rather than one: weigh it so that a run with a
  // fixed position wins at equal counts.
  return a.mode == AnchorMode::covering ? sum * 4 : sum;
}

// The anchor with the fewest canvas entries among all runs of all rows of the view. Every row
// has one: a row of one colour covers, and otherwise its last run reaches the right edge.
RunAnchor chooseRunAnchor(const View& view, const RunIndex& runs) {
  RunAnchor best;
  constexpr uint64_t kCheap = 2;
  for (int32_t py = 0; py < view.height; ++py) {
    for (int32_t o = 0; o < view.width;) {
      const uint8_t* colour = view.pixel(py, o);
      int32_t e = o + 1;
      while (e < view.width && samePixel(view.pixel(py, e), colour)) ++e;
      RunAnchor a{py, o, e - o, AnchorMode::exact, colour};
      const bool usable = o > 0 || e == view.width;
      if (o > 0 && e == view.width) a.mode = AnchorMode::atLeast;
      if (o == 0 && e == view.width) a.mode = AnchorMode::covering;
      o = e;
      if (!usable) continue;
      a.cost = anchorCost(runs, a, view);
      if (a.cost < best.cost) best = a;
      if (best.cost == 0) return best;  // no canvas run can hold it: no copy
    }
    if (best.cost <= kCheap && best.mode != AnchorMode::covering) return best;
  }
  return best;
}

// Calls visit(x, y, length) for each canvas run that could hold the anchor.
template <typename Visit>
void forEachHoldingRun(const RunIndex& runs, const Canvas& canvas, const RunAnchor& a,
                       const View& view, Visit&& visit) {
  const int32_t shortest = shortestRun(a, view);
  const int32_t firstKey = RunIndex::lengthKey(shortest);
  const int32_t lastKey = a.mode == AnchorMode::exact ? firstKey : RunIndex::kLengthCap;
  for (int32_t key = firstKey; key <= lastKey; ++key) {
    runs.forEachEntry(a.rgb, key, [&](int32_t rx, int32_t ry, int32_t length) {
      if (a.mode == AnchorMode::exact ? length != shortest : length < shortest) return;
      if (!samePixel(canvas.at(rx, ry), a.rgb)) return;  // stale or a colliding key
      visit(rx, ry, length);
    });
  }
}

struct Span {
  int32_t from, to, y;  // copy positions from..to in row y
};

// A row of one colour: the copy's top-left corner lies anywhere along a long enough run, so
// the spans are taken by their first column and each is followed only up to the best match
// found so far.
Position coveringPass(const Canvas& canvas, const FillBuffer& fill, const View& view,
                      const RunIndex& runs, const RunAnchor& a, std::vector<Span>& spans) {
  spans.clear();
  forEachHoldingRun(runs, canvas, a, view, [&](int32_t rx, int32_t ry, int32_t length) {
    const int32_t y = ry - a.row;
    if (y < 0 || int64_t{y} + view.height > canvas.height || y >= fill.height) return;
    // Only a run that still ends where it ended when indexed can be current.
    const int32_t end = rx + length - 1;
    if (!samePixel(canvas.at(end, ry), a.rgb)) return;
    if (rx > 0 && samePixel(canvas.at(rx - 1, ry), a.rgb)) return;
    if (end + 1 < static_cast<int32_t>(canvas.width) && samePixel(canvas.at(end + 1, ry), a.rgb)) {
      return;
    }
    spans.push_back({rx, end - view.width + 1, y});
  });
  std::sort(spans.begin(), spans.end(), [](const Span& l, const Span& r) {
    return l.from != r.from ? l.from < r.from : l.y < r.y;
  });
  Position best;
  for (const Span& span : spans) {
    if (best && span.from > best->first) break;
    const int32_t limit = best ? std::min(span.to, best->first) : span.to;
    const int32_t lastX = std::min(limit, fill.width - 1);
    for (int32_t x = span.from; x <= lastX; ++x) {
      x = fill.nextFilledInRow(span.y, x);
      if (x > lastX) break;
      if (!coveredWhole(fill, view, x, span.y) || !matchesAt(canvas, view, x, span.y)) continue;
      if (!best || x < best->first || (x == best->first && span.y < best->second)) {
        best = std::make_pair(x, span.y);
      }
      break;
    }
  }
  return best;
}

Position runPass(const Canvas& canvas, const FillBuffer& fill, const View& view,
                 const RunIndex& runs, std::vector<uint64_t>& candidates,
                 std::vector<Span>& spans) {
  const RunAnchor a = chooseRunAnchor(view, runs);
  if (a.row < 0 || a.cost == 0) return std::nullopt;
  if (a.mode == AnchorMode::covering) return coveringPass(canvas, fill, view, runs, a, spans);
  candidates.clear();
  forEachHoldingRun(runs, canvas, a, view, [&](int32_t rx, int32_t ry, int32_t) {
    const int32_t x = rx - a.offset;
    const int32_t y = ry - a.row;
    if (!fitsAt(canvas, view, x, y) || !covered(fill, x, y)) return;
    candidates.push_back(packPosition(x, y));
  });
  return firstMatch(canvas, fill, view, candidates);
}

bool sameViews(const View& a, const View& b) {
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      if (!samePixel(a.pixel(y, x), b.pixel(y, x))) return false;
    }
  }
  return true;
}

// Scratch memory of one search.
struct Scratch {
  std::vector<uint32_t> costs;
  std::vector<uint64_t> candidates;
  std::vector<Span> spans;
};

const char16_t* matchMessage(MatchKind kind) {
  switch (kind) {
    case MatchKind::identical:
      return u"Found duplicate image at %d,%d (%dx%d), not re-drawing.\n";
    case MatchKind::hFlipped:
      return u"Found h-flipped image at %d,%d (%dx%d), not re-drawing.\n";
    case MatchKind::vFlipped:
      return u"Found v-flipped image at %d,%d (%dx%d), not re-drawing.\n";
    case MatchKind::hvFlipped:
      break;
  }
  return u"Found h&v-flipped image at %d,%d (%dx%d), not re-drawing.\n";
}

}  // namespace

bool CanvasIndex::isUniform(const uint8_t* gram) {
  return std::memcmp(gram, gram + 3, kGramBytes - 3) == 0;
}

size_t CanvasIndex::bucketOf(const uint8_t* gram) const {
  return entries_.bucketOf(hashGram(gram));
}

uint32_t CanvasIndex::countFor(const uint8_t* gram) const { return entries_.count(bucketOf(gram)); }

void CanvasIndex::addRow(const Canvas& canvas, int32_t y, int32_t firstX, int32_t lastX) {
  // Runs that start up to kGram - 1 columns left of the change overlap it.
  int32_t x = std::max(0, firstX - kGram + 1);
  x = (x + kStep - 1) / kStep * kStep;
  const int32_t last = std::min(lastX, static_cast<int32_t>(canvas.width) - kGram);
  const uint32_t rowStart = static_cast<uint32_t>(y) * static_cast<uint32_t>(canvas.width);
  const uint8_t* row = canvas.at(0, y);
  for (; x <= last; x += kStep) {
    const uint8_t* gram = row + static_cast<size_t>(x) * 3;
    if (isUniform(gram)) {
      // Every run that starts inside the run of one colour holding x and ends inside it is
      // uniform too: the next one that can hold another colour starts kGram - 1 before its end.
      const int32_t end = RunIndex::pixelRunEnd(row, x, static_cast<int32_t>(canvas.width));
      const int32_t next = std::max(x + kStep, end - kGram + 1);
      x = (next + kStep - 1) / kStep * kStep - kStep;
      continue;
    }
    entries_.add(bucketOf(gram), {rowStart + static_cast<uint32_t>(x)});
  }
}

void CanvasIndex::build(const Canvas& canvas) {
  const auto width = static_cast<int32_t>(canvas.width);
  const auto height = static_cast<int32_t>(canvas.height);
  const int32_t perRow = width >= kGram ? (width - kGram) / kStep + 1 : 0;
  samplePositions_ = static_cast<size_t>(perRow) * static_cast<size_t>(height);
  entries_.reset(canvas, samplePositions_);
  for (int32_t y = 0; y < height; ++y) addRow(canvas, y, 0, width - 1);
}

bool CanvasIndex::prepare(const Canvas& canvas) {
  return entries_.prepare(canvas, [&] { build(canvas); });
}

void CanvasIndex::canvasChanged(const Canvas& canvas, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
  runs_.canvasChanged(canvas, x, y, width, height);
  const int64_t x0 = std::max<int64_t>(x, 0);
  const int64_t y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + width, canvas.width) - 1;
  const int64_t y1 = std::min<int64_t>(int64_t{y} + height, canvas.height) - 1;
  entries_.update(canvas, samplePositions_, 4096, [&] {
    for (int64_t row = y0; row <= y1 && x0 <= x1; ++row) {
      addRow(canvas, static_cast<int32_t>(row), static_cast<int32_t>(x0), static_cast<int32_t>(x1));
    }
  });
}

std::optional<CopyMatch> searchCopy(const Canvas& canvas, const FillBuffer& fill,
                                    const DecodedPicture& picture, CopyPasses passes,
                                    CanvasIndex& index) {
  const uint64_t w = picture.width;
  const uint64_t h = picture.height;
  if (!canvas.exists() || !fill.exists() || w == 0 || h == 0) return std::nullopt;
  if (w > static_cast<uint64_t>(canvas.width) || h > static_cast<uint64_t>(canvas.height)) {
    return std::nullopt;
  }
  if (!picture.holdsAllPixels()) return std::nullopt;
  bool useGrams = static_cast<int64_t>(w) >= CanvasIndex::kMinIndexedWidth && index.prepare(canvas);
  bool useRuns = true;

  MatchKind kinds[4];
  size_t passCount = 0;
  if (passes.identical) kinds[passCount++] = MatchKind::identical;
  if (passes.mirrored) {
    for (MatchKind kind : {MatchKind::hFlipped, MatchKind::vFlipped, MatchKind::hvFlipped}) {
      kinds[passCount++] = kind;
    }
  }
  Scratch scratch;
  for (size_t i = 0; i < passCount; ++i) {
    const View view = orient(picture, kinds[i]);
    // An earlier pass that saw the same pixels found nothing, and so would this one.
    bool repeat = false;
    for (size_t j = 0; j < i && !repeat; ++j) repeat = sameViews(orient(picture, kinds[j]), view);
    if (repeat) continue;
    Position found;
    bool searched = false;
    const bool allocated = allocationSucceeded([&] {
      if (useGrams) {
        const Window window = chooseWindow(view, index, scratch.costs);
        if (window.row >= 0) {
          found = windowPass(canvas, fill, view, index, window, scratch.candidates);
          searched = true;
        }
      }
      if (!searched && useRuns && index.runs().prepare(canvas)) {
        found = runPass(canvas, fill, view, index.runs(), scratch.candidates, scratch.spans);
        searched = true;
      }
    });
    if (!allocated) {
      // The direct pass needs no memory and finds the same first match.
      useGrams = useRuns = false;
      scratch = Scratch{};
      searched = false;
    }
    if (!searched) found = directPass(canvas, fill, view);
    if (found) return CopyMatch{kinds[i], found->first, found->second};
  }
  return std::nullopt;
}

std::optional<CopyMatch> findDuplicate(Console& console, const Settings& settings,
                                       const Canvas& canvas, const FillBuffer& fill,
                                       const DecodedPicture& picture, CanvasIndex& index) {
  const CopyPasses passes{settings.noDupes, settings.checkFlip};
  const std::optional<CopyMatch> match = searchCopy(canvas, fill, picture, passes, index);
  if (match) {
    console.print(matchMessage(match->kind), {match->x, match->y, picture.width, picture.height});
  }
  return match;
}

std::optional<CopyMatch> findDuplicate(Console& console, const Settings& settings,
                                       const Canvas& canvas, const FillBuffer& fill,
                                       const DecodedPicture& picture) {
  CanvasIndex index;
  return findDuplicate(console, settings, canvas, fill, picture, index);
}

}  // namespace kolamo
