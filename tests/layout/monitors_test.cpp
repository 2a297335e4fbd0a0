/*
 * Runs the monitors layout over a fake platform with made-up monitor rectangles and checks the
 * composite canvas, the console text, the offsets and the returned status. A test hands its
 * rectangles to a rig, may swap the painter or set fields of the record, and then calls run, which
 * builds a context over that record and passes the painter in as the region filler. The default
 * painter gives each monitor its own grey, so one pixel of the composite tells which monitor
 * landed there. The last tests call the copying and collecting functions directly, without a
 * platform.
 */
#include "layout/monitors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout/monitor_composite.h"
#include "support/fake_platform.h"
#include "tests/layout/layout_record.h"

namespace kolamo {
namespace {

// A test filler works on the whole record; the layouts take it as a region filler whose
// ending (the filler set fillerEnd) stops them.
RegionFiller regionFillerOf(LayoutRecord& k, const std::function<void(LayoutRecord&)>& fill) {
  // Both arguments are captured by reference, so the record and the std::function must outlive the
  // returned filler.
  return [&k, &fill] {
    fill(k);
    // Read after the call, so an ending set while filling this region already counts for this
    // region.
    return k.fillerEnd;
  };
}

// A monitors run over a fake platform. The region filler paints monitor i's canvas in grey
// level 10 * (i + 1), unless told to leave it empty, and records the offsets it saw.
struct MonitorRig {
  FakePlatform platform;
  // Declared after platform, because the record and its console are bound to it on construction.
  LayoutRecord k{platform};
  RunStatus status;  // what the layout returned
  int calls = 0;
  // Indices in the order of the painter's calls, which is the order of the monitor list.
  std::vector<int> leaveEmpty;
  std::vector<std::pair<int32_t, int32_t>> offsets;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  // Captures this, so a copied rig would go on recording into the one it was copied from.
  std::function<void(LayoutRecord&)> painter = [this](LayoutRecord& kk) {
    // Counted before the early return below, so a monitor left empty still uses up its number.
    const int monitor = calls++;
    offsets.push_back({kk.monitorOffsetX, kk.monitorOffsetY});
    const AreaSize area = kk.area();
    sizes.push_back({area.width, area.height});
    // Returning here leaves the monitor without a canvas, the case the layout answers with its
    // warning line.
    if (std::find(leaveEmpty.begin(), leaveEmpty.end(), monitor) != leaveEmpty.end()) return;
    // A failing ASSERT leaves this lambda but not the test, which carries on with the layout's
    // result.
    ASSERT_TRUE(createCanvas(kk.canvas, area.width, area.height));
    // Monitor 0 becomes 10, monitor 1 becomes 20, and 0 is left to mean untouched. With nine
    // monitors the highest level is 90, well within a byte.
    std::fill_n(kk.canvas.pixels.data(), size_t(kk.canvas.width) * kk.canvas.height * 3,
                static_cast<uint8_t>(10 * (monitor + 1)));
    ASSERT_TRUE(createFillBuffer(kk.fill, area.width, area.height));
  };

  // Without a version the rig runs as 10.0, so the placement used from Windows 8 on applies.
  explicit MonitorRig(std::vector<MonitorRect> rects, OsVersion version = {10, 0}) {
    platform.monitorRects = std::move(rects);
    platform.version = version;
  }
  // May be called again on the same rig: the record, the console text and the call count carry
  // over.
  void run() {
    LayoutContext ctx = layoutContext(k);
    status = layoutMonitors(ctx, regionFillerOf(k, painter));
  }
  // One byte is enough, as the painter writes the same level to all three.
  int grey(int32_t x, int32_t y) const { return k.canvas.at(x, y)[0]; }
};

std::string detected(int n, int w, int h) {
  return "\nDetected " + std::to_string(n) + " monitors, with overall size of " +
         std::to_string(w) + " x " + std::to_string(h) + "\n\n";
}
std::string processing(int i, int w, int h, int x, int y) {
  return "\n---\nProcessing monitor " + std::to_string(i) + " " + std::to_string(w) + "x" +
         std::to_string(h) + " at " + std::to_string(x) + "," + std::to_string(y) + "\n---\n";
}

TEST(LayoutMonitors, MonitorLeftOfThePrimaryBeforeAndFromWindows8) {
  struct Case {
    OsVersion version;
    int32_t primaryFrom, secondFrom;  // first composite column of each monitor's picture
    std::string win8Line;
  };
  // The desktop spans -1280 to 1920, 3200 columns. Before 6.2 the primary stays at column 0 and
  // the second monitor wraps to -1280 + 3200 = 1920. From 6.2 on both move right by 1280, to
  // columns 1280 and 0. Version 5.9 has a minor above 2 and still counts as older, so major and
  // minor must be compared together.
  const std::vector<Case> cases{
      {{6, 1}, 0, 1920, ""},
      {{5, 9}, 0, 1920, ""},
      {{6, 2}, 1280, 0, "* Detected Win8 or above, adjusting image offset to left edge -1280,0\n"},
      {{10, 0}, 1280, 0, "* Detected Win8 or above, adjusting image offset to left edge -1280,0\n"},
  };
  for (const Case& c : cases) {
    MonitorRig rig({{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}}, c.version);
    rig.run();
    SCOPED_TRACE(testing::Message() << c.version.major << "." << c.version.minor);
    EXPECT_EQ(rig.platform.out, detected(2, 3200, 1080) + c.win8Line +
                                    processing(0, 1920, 1080, 0, 0) +
                                    processing(1, 1280, 1024, -1280, 0));
    ASSERT_TRUE(rig.k.canvas.exists());
    EXPECT_EQ(rig.k.canvas.width, 3200);
    EXPECT_EQ(rig.k.canvas.height, 1080);
    // The rig's output size is 0x0, so this value can only come from the monitor area the layout
    // set.
    EXPECT_EQ(rig.k.area(), (AreaSize{3200, 1080}));
    // The painter created a fill buffer for each monitor; none may be left once the composite is
    // done.
    EXPECT_FALSE(rig.k.fill.exists());
    // The wallpaper step cuts each monitor's part where the layout put it.
    EXPECT_EQ(rig.k.monitors.imageOffsetX, c.primaryFrom == 0 ? 0 : -1280);
    EXPECT_EQ(rig.k.monitors.imageOffsetY, 0);
    // The window offsets follow the desktop origin whatever the version.
    EXPECT_EQ(rig.offsets, (std::vector<std::pair<int32_t, int32_t>>{{1280, 0}, {0, 0}}));
    EXPECT_EQ(rig.sizes, (std::vector<std::pair<int32_t, int32_t>>{{1920, 1080}, {1280, 1024}}));
    // Row 1023 is the last one of the 1024 high second monitor; row 1079 lies below it and must
    // stay black.
    for (int32_t y : {0, 1023, 1079}) {
      EXPECT_EQ(rig.grey(c.primaryFrom, y), 10);
      EXPECT_EQ(rig.grey(c.primaryFrom + 1919, y), 10);
      EXPECT_EQ(rig.grey(c.secondFrom, y), y < 1024 ? 20 : 0) << y;
      EXPECT_EQ(rig.grey(c.secondFrom + 1279, y), y < 1024 ? 20 : 0) << y;
    }
  }
}

TEST(LayoutMonitors, MonitorAboveThePrimary) {
  for (const bool win8 : {false, true}) {
    MonitorRig rig({{0, 0, 1920, 1080}, {0, -1080, 1920, 0}},
                   win8 ? OsVersion{10, 0} : OsVersion{6, 1});
    rig.run();
    EXPECT_EQ(rig.k.canvas.height, 2160);
    // The same rule vertically: the second monitor's top of -1080 wraps to -1080 + 2160 = 1080
    // before Windows 8, and the shift by 1080 swaps the two afterwards.
    const int32_t primaryTop = win8 ? 1080 : 0;
    const int32_t secondTop = win8 ? 0 : 1080;
    EXPECT_EQ(rig.grey(5, primaryTop), 10);
    EXPECT_EQ(rig.grey(1919, primaryTop + 1079), 10);
    EXPECT_EQ(rig.grey(5, secondTop), 20);
    EXPECT_EQ(rig.grey(1919, secondTop + 1079), 20);
    EXPECT_EQ(rig.offsets, (std::vector<std::pair<int32_t, int32_t>>{{0, 1080}, {0, 0}}));
  }
}

TEST(LayoutMonitors, GapsAndMonitorsWithoutPicturesStayBlack) {
  // Together the rectangles span 250x150 without covering it. The third, at 0,100, is the one that
  // gets no picture.
  MonitorRig rig({{0, 0, 100, 100}, {150, 50, 250, 150}, {0, 100, 50, 150}});
  rig.leaveEmpty = {2};
  rig.run();
  EXPECT_NE(rig.platform.out.find(processing(2, 50, 50, 0, 100) +
                                  "Warning! No images at all for monitor 2\n"),
            std::string::npos);
  EXPECT_EQ(rig.platform.out.find("Warning! No images at all for monitor 0"), std::string::npos);
  ASSERT_EQ(rig.k.canvas.width, 250);
  ASSERT_EQ(rig.k.canvas.height, 150);
  EXPECT_EQ(rig.grey(99, 99), 10);
  EXPECT_EQ(rig.grey(125, 75), 0) << "gap between the monitors";
  EXPECT_EQ(rig.grey(200, 10), 0) << "above the second monitor";
  EXPECT_EQ(rig.grey(150, 50), 20);
  EXPECT_EQ(rig.grey(249, 149), 20);
  EXPECT_EQ(rig.grey(10, 120), 0) << "the monitor without a picture";
  EXPECT_EQ(rig.grey(75, 120), 0) << "below the first monitor, beside the third";
}

TEST(LayoutMonitors, NineMonitorsAtMostAndMirroredPairsOnce) {
  std::vector<MonitorRect> ten;
  // The tenth monitor is dropped before the overall size is worked out: 9 * 10 = 90 columns, not
  // 100.
  for (int32_t i = 0; i < 10; ++i) ten.push_back({i * 10, 0, i * 10 + 10, 10});
  MonitorRig rig(ten);
  rig.run();
  EXPECT_EQ(rig.k.monitors.rects.size(), 9u);
  EXPECT_EQ(rig.platform.out.substr(0, detected(9, 90, 10).size()), detected(9, 90, 10));
  EXPECT_EQ(rig.calls, 9);

  // The first two share the corner 0,0 and count as one although their sizes differ. The overall
  // width of 2000 comes from the third.
  MonitorRig mirrored({{0, 0, 1920, 1080}, {0, 0, 1280, 1024}, {1920, 0, 2000, 100}});
  mirrored.run();
  ASSERT_EQ(mirrored.k.monitors.rects.size(), 2u);
  EXPECT_EQ(mirrored.k.monitors.rects[0].right, 1920) << "the first of the pair is kept";
  EXPECT_EQ(mirrored.platform.out.substr(0, detected(2, 2000, 1080).size()),
            detected(2, 2000, 1080));
}

TEST(LayoutMonitors, TheListLastsAcrossRuns) {
  MonitorRig rig({{0, 0, 100, 100}});
  rig.run();
  rig.platform.monitorRects = {{0, 0, 100, 80}, {100, 0, 200, 100}};
  // The composite of the earlier run is still in the record; it is released so that the next run
  // starts without a canvas.
  rig.k.canvas.release();
  rig.run();
  ASSERT_EQ(rig.k.monitors.rects.size(), 2u);
  EXPECT_EQ(rig.k.monitors.rects[0].bottom, 100) << "a listed corner keeps its first rectangle";
  rig.platform.monitorRects = {{100, 0, 200, 100}};
  rig.k.canvas.release();
  rig.run();
  EXPECT_EQ(rig.k.monitors.rects.size(), 2u) << "a monitor that has gone stays listed";
}

// An end at once: the run driver applies neither the stoponerr pause nor the count replacements
// to it (EndRun.AnEndAtOnceHasNoPauseAndNoCounts).
TEST(LayoutMonitors, EnumerationFailureEndsAtOnceWithMinusOne) {
  for (const bool empty : {false, true}) {
    MonitorRig rig({});
    // One pass makes the enumeration itself fail, the other lets it succeed with no monitors; both
    // must end alike.
    rig.platform.monitorEnumerationFails = !empty;
    rig.run();
    EXPECT_EQ(rig.platform.out, "Failed to enumerate monitors\n");
    EXPECT_EQ(rig.status, RunStatus::abortNow(ExitCode::aborted));
    EXPECT_FALSE(rig.k.canvas.exists());
    EXPECT_EQ(rig.calls, 0);
  }
}

TEST(LayoutMonitors, QuadrantsInsideEachMonitor) {
  // Two equal columns per monitor, 50 and 30 wide. The targets start at 0,0 again for the second
  // monitor, although it lies at -60 on the desktop.
  MonitorRig rig({{0, 0, 100, 50}, {-60, 0, 0, 40}});
  rig.k.hQuadrants = u"11";
  std::vector<Rect> targets;
  rig.painter = [&targets](LayoutRecord& k) { targets.push_back(k.target); };
  rig.run();
  EXPECT_EQ(targets,
            (std::vector<Rect>{{0, 0, 50, 50}, {50, 0, 50, 50}, {0, 0, 30, 40}, {30, 0, 30, 40}}));
  // The quadrant layout creates each monitor's canvas, so no monitor is without one.
  EXPECT_EQ(rig.platform.out.find("Warning!"), std::string::npos);
  EXPECT_NE(rig.platform.out.find(processing(1, 60, 40, -60, 0) +
                                  "Clearing fill buffer at (0,0) for 30x40\n"),
            std::string::npos);
  EXPECT_FALSE(rig.k.fill.exists());
}

TEST(LayoutMonitors, StopsWhenAMonitorEndsTheProcess) {
  MonitorRig rig({{0, 0, 10, 10}, {10, 0, 20, 10}});
  // Replaces the default painter, so it has to count its calls itself.
  rig.painter = [&rig](LayoutRecord& k) {
    ++rig.calls;
    k.fillerEnd = RunStatus::abortNow(ExitCode::aborted);
  };
  rig.run();
  EXPECT_EQ(rig.calls, 1);
  EXPECT_EQ(rig.platform.out.find("Processing monitor 1"), std::string::npos);
  EXPECT_EQ(rig.status, RunStatus::abortNow(ExitCode::aborted));
}

// A 3x2 part whose pixel (x, y) holds x + 10y + 1 in all three bytes.
Canvas numberedPart() {
  Canvas part;
  EXPECT_TRUE(createCanvas(part, 3, 2));
  for (int32_t y = 0; y < 2; ++y) {
    // The rows hold 1 2 3 and 11 12 13; adding 1 keeps 0 free for composite pixels that were never
    // written.
    for (int32_t x = 0; x < 3; ++x) std::fill_n(part.at(x, y), 3, uint8_t(x + 10 * y + 1));
  }
  return part;
}

std::vector<int> greys(const Canvas& c) {
  std::vector<int> v;
  for (uint32_t y = 0; y < c.height; ++y) {
    for (uint32_t x = 0; x < c.width; ++x) v.push_back(c.at(x, y)[0]);
  }
  return v;
}

TEST(CopyMonitorIntoComposite, WrapsPastTheRightAndBottomAndBeforeTheLeft) {
  struct Case {
    int32_t left, top, offsetX, offsetY;
    std::vector<int> expected;  // the 4x3 composite, row by row
  };
  // The offset is subtracted first, then positions wrap at 4 columns and 3 rows. At 2,2 the part's
  // third column goes to column 0 and its second row to row 0. A left of -3 becomes -3 + 4 = 1,
  // and 9 wraps to 1 as well. With the offset -3,-1 the corner -3,-1 lands on 0,0.
  const std::vector<Case> cases{
      {0, 0, 0, 0, {1, 2, 3, 0, 11, 12, 13, 0, 0, 0, 0, 0}},
      {2, 2, 0, 0, {13, 0, 11, 12, 0, 0, 0, 0, 3, 0, 1, 2}},
      {-3, 0, 0, 0, {0, 1, 2, 3, 0, 11, 12, 13, 0, 0, 0, 0}},
      {-3, -1, -3, -1, {1, 2, 3, 0, 11, 12, 13, 0, 0, 0, 0, 0}},
      {9, 0, 0, 0, {0, 1, 2, 3, 0, 11, 12, 13, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Canvas part = numberedPart();
    Canvas composite;
    ASSERT_TRUE(createCanvas(composite, 4, 3));
    copyMonitorIntoComposite(part, composite, c.left, c.top, c.offsetX, c.offsetY);
    EXPECT_EQ(greys(composite), c.expected) << c.left << "," << c.top;
  }
}

TEST(CollectMonitor, StopsAtNineAndSkipsSameCorner) {
  MonitorList list;
  EXPECT_TRUE(collectMonitor(list, {0, 0, 10, 10}));
  // True does not mean added: a known corner is skipped and still gives true.
  EXPECT_TRUE(collectMonitor(list, {0, 0, 20, 20}));
  EXPECT_EQ(list.rects.size(), 1u);
  EXPECT_TRUE(collectMonitor(list, {0, 10, 20, 20})) << "same left, other top";
  // Seven more corners on top of the two listed bring the list to exactly nine.
  for (int32_t i = 1; i < 8; ++i) EXPECT_TRUE(collectMonitor(list, {i * 10, 0, i * 10 + 10, 10}));
  EXPECT_EQ(list.rects.size(), 9u);
  EXPECT_FALSE(collectMonitor(list, {500, 0, 510, 10}));
  // Once the list is full even a known corner gives false.
  EXPECT_FALSE(collectMonitor(list, {0, 0, 10, 10}));
  EXPECT_EQ(list.rects.size(), 9u);
}

}  // namespace
}  // namespace kolamo
