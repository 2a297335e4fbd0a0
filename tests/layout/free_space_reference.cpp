/*
 * Scans the buffer in row order and grows a rectangle from a free pixel: first up and down its one
 * column, then left and right by columns that are free over that whole span. Rectangles that reach
 * both minimums are collected up to kMaxFreeRects, and one is then picked at random, as the first,
 * or by half the sum of its sides. With no candidate, target keeps its old value and errorCode
 * becomes 99.
 */
#include "free_space_reference.h"

namespace kolamo::testing {
namespace {

struct Plain {
  const uint8_t* bytes;
  int32_t width;
  int32_t height;
  bool filled(int32_t x, int32_t y) const { return bytes[static_cast<size_t>(y) * width + x] != 0; }
  bool columnHasFilled(int32_t x, int32_t top, int32_t bottom) const {
    for (int32_t y = top; y <= bottom; ++y) {
      if (filled(x, y)) return true;
    }
    return false;
  }
};

}  // namespace

int32_t referenceFindFreeRect(const uint8_t* bytes, int32_t width, int32_t height,
                              TargetRect& target, int32_t minWidth, int32_t minHeight,
                              const FreeSpaceOptions& options, FreeSpaceContext& ctx) {
  const Plain b{bytes, width, height};
  FreeRect found[kMaxFreeRects];
  int32_t n = 0;
  bool tooSmall = false;
  for (int32_t y = 0; y < height && n < kMaxFreeRects; ++y) {
    int32_t x = 0;
    while (x < width && n < kMaxFreeRects) {
      if (b.filled(x, y)) {
        ++x;
        continue;
      }
      int32_t top = y;
      while (top - 1 >= 0 && !b.filled(x, top - 1)) --top;
      int32_t h = 1;
      while (top + h < height && !b.filled(x, top + h)) ++h;
      const int32_t bottom = top + h - 1;
      int32_t left = x;
      while (left - 1 >= 0 && !b.columnHasFilled(left - 1, top, bottom)) --left;
      bool repeat = false;
      for (int32_t i = 0; i < n && !repeat; ++i) {
        if (found[i].x == left && found[i].y == top) {
          repeat = true;
          // The rectangle found before may end left of x when it is taller and so narrower; x + 1
          // then keeps the loop moving.
          x = found[i].x + found[i].width > x ? found[i].x + found[i].width : x + 1;
        }
      }
      if (repeat) continue;
      int32_t right = left;
      while (right + 1 < width && !b.columnHasFilled(right + 1, top, bottom)) ++right;
      const int32_t w = right - left + 1;
      if (w >= minWidth && h >= minHeight) {
        found[n] = {left, top, w, h};
        ctx.console.print(u"--- found rect (%d): %d,%d %dx%d\n", {n, left, top, w, h});
        ++n;
      } else if (options.noScale) {
        // Without noScale an undersized rectangle counts as filled space, so the result is 0 and
        // not -1.
        tooSmall = true;
      }
      x = right + 1;
    }
  }
  if (n == 0) {
    ctx.errorCode = 99;
    ctx.console.print(tooSmall ? u"*** No appropriate space found\n"
                               : u"*** All available space filled\n");
    return tooSmall ? -1 : 0;
  }
  int32_t selected = 0;
  if (options.randomFill) {
    selected = ctx.random.next() % n;
  } else if (!options.firstFill) {
    for (int32_t i = 1; i < n; ++i) {
      // Halving drops the odd unit: 300x300 and 301x300 both give 300, and the strict comparison
      // keeps the earlier one.
      if ((found[i].width + found[i].height) / 2 >
          (found[selected].width + found[selected].height) / 2) {
        selected = i;
      }
    }
  }
  target = found[selected];
  ctx.console.print(u"*** Total %d rects, selected #%d\n", {n, selected});
  return n;
}

}  // namespace kolamo::testing
