/*
 * Checks pure calculations behind setting wallpapers on a Wayland desktop, without a compositor
 * running. Outputs with a scale are laid out as rectangles in pixels by monitorsFromOutputs, and
 * matchingRect finds a rectangle of one list in another list whose origin differs. The last test
 * writes process records as text and reads them back, together with lines that must be dropped.
 * The helpers compare and print rectangle lists, so a failed case shows the layout it got.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/compositor_outputs.h"
#include "platform/posix/swaybg_processes.h"

namespace kolamo {
namespace {

// Order counts: two lists with the same rectangles in another order are not the same, since
// callers rely on the index of an output.
bool same(const std::vector<MonitorRect>& a, const std::vector<MonitorRect>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right ||
        a[i].bottom != b[i].bottom) {
      return false;
    }
  }
  return true;
}

// Prints left, top and size rather than the four edges, so {320, -50, 520, 110} reads as (320,-50
// 200x160).
std::string text(const std::vector<MonitorRect>& rects) {
  std::string s;
  for (const MonitorRect& r : rects) {
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + ") ";
  }
  return s;
}

// An output at layout (x, y) showing `w` x `h` pixels at `scale`.
CompositorOutput output(int32_t x, int32_t y, int32_t w, int32_t h, double scale) {
  // The layout size is the pixel size divided by the scale and cut to a whole number: 1920 x 1080
  // at 1.5 takes 1280 x 720 layout units. Neighbours in the cases below are placed by these units.
  CompositorOutput o;
  o.logical = {x, y, x + int32_t(w / scale), y + int32_t(h / scale)};
  o.pixelWidth = w;
  o.pixelHeight = h;
  o.scale = scale;
  return o;
}

TEST(CompositorOutputs, PixelLayoutKeepsEachOutputsPixelsAndWhereItStands) {
  struct Case {
    const char* what;
    std::vector<CompositorOutput> outputs;
    std::vector<MonitorRect> pixels;  // monitorsFromOutputs: the first output at (0, 0)
  };
  // In the first case (420, 0) less the origin (100, 50) gives (320, -50). In the gap case the
  // first output is 400 / 2 = 200 units wide and the next starts at 300, so the gap is 100 and the
  // pixel position 400 + 100 = 500.
  const Case cases[] = {
      {"scale 1 keeps the layout, moved to the first output",
       {output(100, 50, 320, 240, 1), output(420, 0, 200, 160, 1)},
       {{0, 0, 320, 240}, {320, -50, 520, 110}}},
      {"scale 2 beside scale 1: touching, at its pixel size",
       {output(0, 0, 320, 240, 1), output(320, 0, 400, 320, 2)},
       {{0, 0, 320, 240}, {320, 0, 720, 320}}},
      {"scale 1.5 on the left pushes the scale-1 output right by its pixels",
       {output(0, 0, 1920, 1080, 1.5), output(1280, 0, 1920, 1080, 1)},
       {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}},
      {"stacked: the lower one is pushed down past the upper one's pixels",
       {output(0, 0, 400, 320, 2), output(0, 160, 320, 240, 1)},
       {{0, 0, 400, 320}, {0, 320, 320, 560}}},
      {"a layout gap is kept in layout units",
       {output(0, 0, 400, 320, 2), output(300, 0, 320, 240, 1)},
       {{0, 0, 400, 320}, {500, 0, 820, 240}}},
      {"three in a row at 1, 2 and 1.5",
       {output(0, 0, 100, 80, 1), output(100, 0, 200, 160, 2), output(200, 0, 150, 120, 1.5)},
       {{0, 0, 100, 80}, {100, 0, 300, 160}, {300, 0, 450, 120}}},
      {"the first output need not be the leftmost",
       {output(320, 0, 400, 320, 2), output(0, 0, 320, 240, 1)},
       {{0, 0, 400, 320}, {-320, 0, 0, 240}}},
      {"no outputs", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<MonitorRect> got = monitorsFromOutputs(c.outputs);
    EXPECT_TRUE(same(got, c.pixels)) << text(got);
  }
}

TEST(CompositorOutputs, OutputsAreMatchedByPlaceAndSizeWhateverTheOrigin) {
  // The second list holds the same two outputs in reverse order, shifted by (-640, 10): the 320 x
  // 240 one is at index 1 and the 400 x 320 one at index 0.
  const std::vector<MonitorRect> ours{{0, 0, 320, 240}, {320, 0, 720, 320}};
  const std::vector<MonitorRect> moved{{-320, 10, 80, 330}, {-640, 10, -320, 250}};
  EXPECT_EQ(matchingRect(ours, moved, 0), 1);
  EXPECT_EQ(matchingRect(ours, moved, 1), 0);
  // An index past the end of the first list gives -1, just as an output without a partner does.
  EXPECT_EQ(matchingRect(ours, moved, 2), -1);
  const std::vector<MonitorRect> otherSize{{0, 0, 320, 240}, {320, 0, 520, 160}};
  EXPECT_EQ(matchingRect(ours, otherSize, 0), 0);
  EXPECT_EQ(matchingRect(ours, otherSize, 1), -1);
}

TEST(SwaybgRecords, ReadBackAsWrittenAndOnlyWholeRecordsCount) {
  const std::vector<SwaybgRecord> records{{4242, 123456789012ull}, {7, 0}};
  const std::string written = formatSwaybgRecords(records);
  EXPECT_EQ(written, "4242 123456789012\n7 0\n");
  const std::vector<SwaybgRecord> back = parseSwaybgRecords(written);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].pid, 4242);
  EXPECT_EQ(back[0].startTicks, 123456789012ull);
  // Only "12 34" and "15 16" survive. Dropped are pids that are negative, zero or as large as
  // 1073741824, lines with one or three numbers, a line that starts with a letter and one that
  // starts with a space. The last record counts although no newline ends it.
  const std::vector<SwaybgRecord> parsed =
      parseSwaybgRecords("12 34\n-5 6\n0 7\n8\n9 10 11\nx 1\n 13 14\n1073741824 1\n15 16");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].pid, 12);
  EXPECT_EQ(parsed[1].pid, 15);
  EXPECT_EQ(parsed[1].startTicks, 16u);
}

}  // namespace
}  // namespace kolamo
