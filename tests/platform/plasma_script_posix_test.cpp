// The Plasma script run under Node.js against stand-ins of Plasma's scripting calls (screenCount,
// screenGeometry, desktops() with writeConfig): which picture each desktop gets, and how it is
// shown, at scale 1 and on screens whose geometry Plasma gives in scaled units.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/dbus_desktops.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

using testing::ProcessResult;
using testing::TempDir;

// Each desktop's "Image" and "FillMode", one line each, for screens given as JS rectangles.
std::string runScript(const std::string& script, const std::string& screens) {
  TempDir dir;
  const std::string harness =
      "var screensGiven = " + screens +
      ";\n"
      "var screenCount = screensGiven.length;\n"
      "function screenGeometry(i) { return screensGiven[i]; }\n"
      "var made = screensGiven.map(function (g, i) {\n"
      "  return {screen: i, config: {}, writeConfig: function (k, v) { this.config[k] = v; }};\n"
      "});\n"
      "function desktops() { return made; }\n" +
      script +
      "\nmade.forEach(function (d) {\n"
      "  console.log(d.wallpaperPlugin + ' ' + d.config.Image + ' ' + d.config.FillMode);\n"
      "});\n";
  std::ofstream(dir.file("script.js")) << harness;
  const ProcessResult r = testing::runProcess({"/usr/bin/node", dir.file("script.js")}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.out;
}

TEST(PlasmaScript, EachScreenGetsItsMonitorsPartAtAnyScale) {
  const std::vector<PlasmaPicture> parts{{"/p/left.bmp", 0, 0, 1280, 1024},
                                         {"/p/right.bmp", 1280, 0, 2560, 1440}};
  const std::string script = plasmaScript(parts, "/p/all.bmp");
  struct Case {
    const char* name;
    std::string screens;  // in Plasma's order, which need not be ours
    bool leftFirst;       // whether Plasma lists the left screen first
  };
  const std::vector<Case> cases{
      {"same pixels",
       "[{x: 1280, y: 0, width: 2560, height: 1440}, {x: 0, y: 0, width: 1280, "
       "height: 1024}]",
       false},
      {"moved origin",
       "[{x: 100, y: 50, width: 1280, height: 1024}, {x: 1380, y: 50, width: "
       "2560, height: 1440}]",
       true},
      {"right screen at scale 2",
       "[{x: 1280, y: 0, width: 1280, height: 720}, {x: 0, y: 0, "
       "width: 1280, height: 1024}]",
       false},
      {"both at scale 1.5",
       "[{x: 853, y: 0, width: 1707, height: 960}, {x: 0, y: 0, width: 853, "
       "height: 683}]",
       false},
  };
  for (const Case& c : cases) {
    const std::string out = runScript(script, c.screens);
    const std::string left = "org.kde.image file:///p/left.bmp 0\n";
    const std::string right = "org.kde.image file:///p/right.bmp 0\n";
    EXPECT_EQ(out, c.leftFirst ? left + right : right + left) << c.name;
  }
  // Screens that are not ours in number get the whole picture, centred.
  EXPECT_EQ(runScript(script, "[{x: 0, y: 0, width: 800, height: 600}]"),
            "org.kde.image file:///p/all.bmp 6\n");
  // A single picture is shown unscaled, centred.
  EXPECT_EQ(runScript(plasmaScript({}, "/p/one.bmp"), "[{x: 0, y: 0, width: 640, height: 480}]"),
            "org.kde.image file:///p/one.bmp 6\n");
}

}  // namespace
}  // namespace kolamo
