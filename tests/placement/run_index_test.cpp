#include "placement/run_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "layout/canvas.h"

namespace kolamo {
namespace {

// Every run of one colour that the canvas holds now, with the index's entries of its colour
// and length: the one with its position and length must be among them.
void expectEveryRunIndexed(const Canvas& canvas, const RunIndex& runs, const std::string& what) {
  int missing = 0;
  for (int32_t y = 0; y < static_cast<int32_t>(canvas.height); ++y) {
    for (int32_t x = 0; x < static_cast<int32_t>(canvas.width);) {
      const uint8_t* colour = canvas.at(x, y);
      int32_t end = x + 1;
      while (end < static_cast<int32_t>(canvas.width) &&
             std::equal(colour, colour + 3, canvas.at(end, y))) {
        ++end;
      }
      bool found = false;
      runs.forEachEntry(colour, RunIndex::lengthKey(end - x),
                        [&](int32_t ex, int32_t ey, int32_t length) {
                          found = found || (ex == x && ey == y && length == end - x);
                        });
      if (!found && ++missing <= 5) {
        ADD_FAILURE() << what << ": run at " << x << "," << y << " of " << end - x
                      << " pixels not indexed";
      }
      x = end;
    }
  }
  EXPECT_EQ(missing, 0) << what;
}

// Paints a rectangle (clipped to the canvas) of a few colours and tells the index.
void paint(Canvas& canvas, RunIndex& runs, std::mt19937& rng, int32_t x, int32_t y, int32_t w,
           int32_t h) {
  const int style = static_cast<int>(rng() % 3);
  const uint8_t base = static_cast<uint8_t>(rng() % 3 * 100);
  for (int32_t py = std::max(y, 0); py < std::min<int32_t>(y + h, canvas.height); ++py) {
    for (int32_t px = std::max(x, 0); px < std::min<int32_t>(x + w, canvas.width); ++px) {
      uint8_t* p = canvas.at(px, py);
      // One colour, vertical stripes, or a few random colours (runs of every length).
      const uint8_t v = style == 0   ? base
                        : style == 1 ? static_cast<uint8_t>((px - x) / 3 % 2 * 200)
                                     : static_cast<uint8_t>(rng() % 2 * 100);
      p[0] = v;
      p[1] = static_cast<uint8_t>(style == 2 && rng() % 4 == 0 ? 7 : 0);
      p[2] = base;
    }
  }
  runs.canvasChanged(canvas, x, y, w, h);
}

// Rectangles painted over each other, over the canvas's edges and across long runs of the
// background, with searches (prepare) only now and then: after every prepare each run of the
// canvas is indexed, also once stale entries have piled up enough to have the index built afresh.
TEST(RunIndex, EveryRunOfTheCanvasStaysIndexed) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 6; ++round) {
    Canvas canvas;
    const int32_t width = 60 + static_cast<int32_t>(rng() % 200);  // across several 64-pixel words
    const int32_t height = 20 + static_cast<int32_t>(rng() % 40);
    ASSERT_TRUE(createCanvas(canvas, width, height));
    RunIndex runs;
    ASSERT_TRUE(runs.prepare(canvas));
    const int draws = round % 2 == 0 ? 300 : 3000;  // the longer rounds outgrow the slack
    for (int i = 0; i < draws; ++i) {
      const int32_t w = 1 + static_cast<int32_t>(rng() % 70);
      const int32_t h = 1 + static_cast<int32_t>(rng() % 12);
      const int32_t x = static_cast<int32_t>(rng() % static_cast<uint32_t>(width + 20)) - 10;
      const int32_t y = static_cast<int32_t>(rng() % static_cast<uint32_t>(height + 10)) - 5;
      paint(canvas, runs, rng, x, y, w, h);
      if (rng() % 40 == 0 || i + 1 == draws) {
        const std::string what = "round " + std::to_string(round) + " draw " + std::to_string(i);
        ASSERT_TRUE(runs.prepare(canvas)) << what;
        expectEveryRunIndexed(canvas, runs, what);
      }
    }
  }
}

}  // namespace
}  // namespace kolamo
