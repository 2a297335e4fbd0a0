// The X desktop through the real binary: the default output size, the root window's background
// and painting into a window given by its id.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "support/x_desktop.h"

namespace kolamo::testing {
namespace {

// The rectangles the drawing step reported: each "Output size: W x H" with the "Draw at: X,Y"
// that follows it.
std::vector<Rect> drawnRects(const std::string& out) {
  // The two lists are matched by position, so the result is right as long as the program prints
  // one line of each kind per picture. Surplus lines on either side are ignored.
  const std::vector<std::string> sizes = linesStartingWith(out, "Output size: ");
  const std::vector<std::string> places = linesStartingWith(out, "Draw at: ");
  std::vector<Rect> rects;
  for (size_t i = 0; i < sizes.size() && i < places.size(); ++i) {
    Rect r;
    // A pair counts when all four numbers can be read. "Output size: 64 x 48" with "Draw at: 0,5"
    // gives x 0, y 5, w 64, h 48.
    if (std::sscanf(sizes[i].c_str(), "Output size: %d x %d", &r.w, &r.h) == 2 &&
        std::sscanf(places[i].c_str(), "Draw at: %d,%d", &r.x, &r.y) == 2) {
      rects.push_back(r);
    }
  }
  return rects;
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class Desktop : public XDesktop {};

TEST_F(Desktop, WithoutAnOutputSizeThePrimaryMonitorsSizeIsUsed) {
  // A fatal assertion inside a helper returns from that helper alone. This wrapper stops the test
  // as well, so it does not go on without a display.
  ASSERT_NO_FATAL_FAILURE(startDesktop("1024x768x24"));
  TempDir dir;
  copyPictures(dir, "solid");
  const ProcessResult r = runOnPictures(dir, {"firstfile"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Output: 1024 x 768\n"), std::string::npos) << r.out;
  const std::optional<BmpPicture> bmp = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(bmp);
  // The size has to equal the screen started above, because the run was given neither outwidth nor
  // outheight.
  EXPECT_EQ(bmp->width, 1024);
  EXPECT_EQ(bmp->height, 768);
  EXPECT_EQ(bmp->at(0, 0), kRed);
}

TEST_F(Desktop, BackgroundMakesTheOutputTheRootPixmap) {
  ASSERT_NO_FATAL_FAILURE(startDesktop("1024x768x24"));
  TempDir dir;
  copyPictures(dir, "pattern");
  const ProcessResult r = runOnPictures(
      dir, {"background", "mosaic", "firstfile", "sequential", "maxmosaicx=500", "maxmosaicy=400"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::optional<BmpPicture> bmp = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, 1024);
  // Three reported pictures make sure that the comparisons below are made on an output with real
  // content.
  ASSERT_EQ(drawnRects(r.out).size(), 3u) << r.out;

  // Other X programs find the wallpaper through these two root window properties, so both must
  // name the same pixmap. The run has already ended here, so the pixmap has to outlive the program
  // that created it.
  const std::optional<Pixmap> shown = pixmapProperty("_XROOTPMAP_ID");
  ASSERT_TRUE(shown);
  EXPECT_EQ(pixmapProperty("ESETROOT_PMAP_ID"), shown);
  Window unusedRoot;
  int gx = 0, gy = 0;
  unsigned gw = 0, gh = 0, border = 0, depth = 0;
  // XGetGeometry returns zero for an id that is no drawable. It fills in all its results, so even
  // the unused ones need a variable.
  ASSERT_TRUE(XGetGeometry(x, *shown, &unusedRoot, &gx, &gy, &gw, &gh, &border, &depth));
  ASSERT_EQ(gw, 1024u);
  ASSERT_EQ(gh, 768u);
  const BmpPicture pixmap = colours(readDrawable(*shown, gw, gh));
  EXPECT_TRUE(pixmap.pixels == bmp->pixels) << "the root pixmap differs from the output file";
  // The window is read apart from the pixmap, because the properties could be right while the
  // screen itself was not repainted.
  const BmpPicture screen = colours(readDrawable(root, gw, gh));
  EXPECT_TRUE(screen.pixels == bmp->pixels) << "the root window does not show the output";
  const std::string note = "Wallpaper set on plain X: " + dir.file("Backdrop.bmp") + "\n";
  // The note must be the very last text. Taking the smaller size keeps the subtraction from
  // wrapping below zero when the output is shorter than the note.
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), note.size())), note);
}

TEST_F(Desktop, APngOutputIsShownWithThePixelsOfTheBmp) {
  ASSERT_NO_FATAL_FAILURE(startDesktop("640x480x24"));
  TempDir dir;
  copyPictures(dir, "pattern");
  // With pinkalpha the uncovered background is the key colour, written transparent in the PNG.
  const std::vector<std::string> args{"background",     "mosaic",         "firstfile", "sequential",
                                      "maxmosaicx=300", "maxmosaicy=200", "pinkalpha"};
  // The two runs differ in the output file alone, so the BMP can serve as the reference for what
  // the PNG run must show.
  std::vector<std::string> asBmp = args, asPng = args;
  asBmp.push_back("outfile=out.bmp");
  asPng.push_back("outfile=out.png");
  ASSERT_EQ(runOnPictures(dir, asBmp).exitCode, 0);
  const std::optional<BmpPicture> bmp = readBmpPicture(dir.read("out.bmp"));
  ASSERT_TRUE(bmp);
  const ProcessResult r = runOnPictures(dir, asPng);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string note = "Wallpaper set on plain X: " + dir.file("out.png") + "\n";
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), note.size())), note) << r.out;
  // The property is read after the second run, so it names the pixmap made from the PNG. Pixels
  // that are transparent in the file still have to appear in the key colour that the BMP holds.
  const std::optional<Pixmap> shown = pixmapProperty("_XROOTPMAP_ID");
  ASSERT_TRUE(shown);
  const BmpPicture pixmap = colours(readDrawable(*shown, 640, 480));
  EXPECT_TRUE(pixmap.pixels == bmp->pixels) << "the root pixmap differs from the BMP of the run";
}

TEST(DesktopWithoutDisplay, BackgroundLeavesTheRunAloneAndSaysWhyNothingWasSet) {
  // A null display or currentDesktop stands for a variable that is not set, as the first case's
  // message shows.
  struct Case {
    const char* what;
    const char* display;
    const char* currentDesktop;
    const char* note;
  };
  const Case cases[] = {
      {"no display", nullptr, nullptr,
       "Wallpaper not set: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
      {"no server there", ":4093", nullptr,
       "Wallpaper not set on plain X: the X display cannot be opened"},
      {"GNOME without a session bus", nullptr, "GNOME",
       "Wallpaper not set on GNOME: no session bus"},
      {"Xfce without a session bus", nullptr, "XFCE", "Wallpaper not set on Xfce: no session bus"},
      {"Plasma without a session bus", nullptr, "KDE",
       "Wallpaper not set on KDE Plasma: no session bus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvironmentVariable variable("DISPLAY", c.display);
    EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", c.currentDesktop);
    // These are cleared so that the desktop on which the tests happen to run cannot change which
    // message is given.
    EnvironmentVariable wayland("WAYLAND_DISPLAY", nullptr);
    EnvironmentVariable sway("SWAYSOCK", nullptr);
    EnvironmentVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EnvironmentVariable backend("GSETTINGS_BACKEND", "dconf");
    // Both runs write Backdrop.bmp, so each needs a folder of its own for the files to be compared
    // at the end.
    TempDir plain, desktopRun;
    copyPictures(plain, "pattern");
    copyPictures(desktopRun, "pattern");
    const std::vector<std::string> args{KOLAMO_BINARY, "path=pics", "outwidth=64", "outheight=48",
                                        "firstfile"};
    const ProcessResult base = runProcessErrorApart(args, plain.path());
    std::vector<std::string> withDesktop = args;
    withDesktop.insert(withDesktop.end(), {"background", "hwnd=4194305"});
    const ProcessResult r = runProcessErrorApart(withDesktop, desktopRun.path());
    ASSERT_EQ(base.exitCode, 0) << base.out;
    EXPECT_EQ(r.exitCode, 0);
    // Standard output has to match the plain run byte for byte. The reason goes to standard error
    // alone, and neither the exit code nor the picture file changes.
    EXPECT_EQ(r.out, base.out);
    EXPECT_EQ(r.err, std::string(c.note) + "\n");
    EXPECT_EQ(desktopRun.read("Backdrop.bmp"), plain.read("Backdrop.bmp"));
  }
}

TEST_F(Desktop, HwndPaintsEachPictureAtItsPlace) {
  ASSERT_NO_FATAL_FAILURE(startDesktop("320x240x24"));
  constexpr Rgb kWindowBackground{0x12, 0x34, 0x56};
  // The window's background must stay the same colour as kWindowBackground, which the pixel loop
  // expects wherever nothing was painted.
  const Window window = mapWindow(30, 20, 200, 150, 0x123456);
  TempDir dir;
  copyPictures(dir, "pattern");
  // The output size equals the window size, so a pixel has the same coordinates in the file and in
  // the window.
  const ProcessResult r =
      runOnPictures(dir, {"hwnd=" + std::to_string(window), "outwidth=200", "outheight=150",
                          "mosaic", "firstfile", "sequential", "minmosaicx=40", "minmosaicy=30",
                          "maxmosaicx=90", "maxmosaicy=80"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Three pictures with gaps between them, some centred in their targets.
  const std::vector<Rect> drawn = drawnRects(r.out);
  ASSERT_EQ(drawn.size(), 3u) << r.out;
  const std::optional<BmpPicture> bmp = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(bmp);
  const BmpPicture shown = colours(readDrawable(window, 200, 150));
  // The sizes are compared first, so the loop below does not read past the end of a smaller
  // picture.
  ASSERT_EQ(shown.pixels.size(), bmp->pixels.size());
  for (int32_t py = 0; py < 150; ++py) {
    for (int32_t px = 0; px < 200; ++px) {
      bool inside = false;
      for (const Rect& d : drawn) inside = inside || d.contains(px, py);
      // Inside a drawn rectangle the window shows the output's pixel. In the gaps its own
      // background must survive, so painting the whole output would fail here. ASSERT stops at the
      // first wrong pixel instead of reporting up to 30000 of them.
      ASSERT_EQ(shown.at(px, py), inside ? bmp->at(px, py) : kWindowBackground) << px << "," << py;
    }
  }
}

TEST_F(Desktop, HwndThatIsNoWindowIsPassedOverSilently) {
  // A display is needed here so that the id is refused by a running server and not for want of
  // one.
  ASSERT_NO_FATAL_FAILURE(startDesktop("320x240x24"));
  TempDir plain, painted;
  copyPictures(plain, "pattern");
  copyPictures(painted, "pattern");
  const std::vector<std::string> args{"outwidth=64", "outheight=48", "firstfile"};
  const ProcessResult base = runOnPictures(plain, args);
  std::vector<std::string> withWindow = args;
  withWindow.push_back("hwnd=12345");
  const ProcessResult r = runOnPictures(painted, withWindow);
  ASSERT_EQ(base.exitCode, 0) << base.out;
  EXPECT_EQ(r.exitCode, 0);
  // Equal output means that no message at all is printed for the bad id.
  EXPECT_EQ(r.out, base.out);
  EXPECT_EQ(painted.read("Backdrop.bmp"), plain.read("Backdrop.bmp"));
}

}  // namespace
}  // namespace kolamo::testing
