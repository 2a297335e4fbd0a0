/*
 * Runs setDesktopWallpaper against a fake platform that records each request and hands back a
 * prepared outcome, then compares the records with the settings and monitor state filled in
 * beforehand.
 */
#include "app/desktop_wallpaper.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "support/fake_platform.h"

namespace kolamo {
namespace {

TEST(Wallpaper, NamesTheOutputPathAndPrintsTheAccountOnStandardError) {
  FakePlatform p;
  Kolamo k(p);
  k.settings.outputPath = u"relative/never written.bmp";
  p.wallpaperOutcome = {false, u"Wallpaper not set: no display"};
  setDesktopWallpaper(k);
  EXPECT_EQ(p.wallpapers, (std::vector<Text>{u"relative/never written.bmp"}));
  ASSERT_EQ(p.wallpaperMonitors.size(), 1u);
  // The monitors setting is left alone here, so the one recorded request carries an empty
  // rectangle list.
  EXPECT_TRUE(p.wallpaperMonitors[0].empty());
  EXPECT_EQ(p.errorLines, (std::vector<Text>{u"Wallpaper not set: no display"}));
  EXPECT_EQ(p.out, "");
}

TEST(Wallpaper, AfterAMonitorsRunTheMonitorsAndTheImageOffsetGoAlong) {
  FakePlatform p;
  Kolamo k(p);
  k.settings.outputPath = u"/o.bmp";
  k.settings.monitors = true;
  // Rectangles run left, top, right, bottom, so the second one spans x from -40 to 0; the offset
  // is that same smallest left edge.
  k.monitors.rects = {{0, 0, 100, 50}, {-40, 10, 0, 40}};
  k.monitors.imageOffsetX = -40;
  setDesktopWallpaper(k);
  ASSERT_EQ(p.wallpaperMonitors.size(), 1u);
  ASSERT_EQ(p.wallpaperMonitors[0].size(), 2u);
  EXPECT_EQ(p.wallpaperMonitors[0][1].left, -40);
  EXPECT_EQ(p.wallpaperMonitors[0][1].bottom, 40);
  EXPECT_EQ(p.wallpaperOffsets, (std::vector<std::pair<int32_t, int32_t>>{{-40, 0}}));
}

TEST(Wallpaper, AnEmptyAccountPrintsNothing) {
  FakePlatform p;
  Kolamo k(p);
  p.wallpaperOutcome = {true, u""};
  setDesktopWallpaper(k);
  EXPECT_TRUE(p.errorLines.empty());
}

}  // namespace
}  // namespace kolamo
