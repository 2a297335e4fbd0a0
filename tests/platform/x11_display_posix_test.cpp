// The X11 display backend against a private Xvfb: screen size, monitors, window painting and the
// root window's wallpaper.
#include <gtest/gtest.h>
#include <unistd.h>

// Xlib's None and Bool macros would break the gtest headers, so these come after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/bmp_file.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/x11_errors.h"
#include "support/run_process.h"
#include "support/x_desktop.h"

namespace kolamo {
namespace {

using kolamo::testing::EnvironmentVariable;
using kolamo::testing::TempDir;

// The wallpaper step in a session that names no desktop: the X root window takes it.
bool wallpaperOnRoot(Platform& p, const Text& path) {
  // These variables are held for the whole call, so the desktop the tests happen to run in can't
  // draw the request away from the root window.
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", nullptr);
  EnvironmentVariable wayland("WAYLAND_DISPLAY", nullptr);
  EnvironmentVariable sway("SWAYSOCK", nullptr);
  WallpaperRequest request;
  request.path = path;
  return p.setWallpaper(request).set;
}
using kolamo::testing::programOnPath;
using kolamo::testing::XvfbSession;

// Bytes wrap at 256 and depend on index and seed: with seed 1, byte 0 is 31, byte 1 is 38 and byte
// 5 is 35 + 31 + 1 = 67. The i / 5 term keeps the pattern from repeating after 256 bytes, so
// shifted rows show up.
std::vector<uint8_t> patternPixels(int32_t w, int32_t h, int seed) {
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + seed * 31 + i / 5);
  return rgb;
}

// Pixel (x, y) of an image read back from the server, as red, green, blue.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
// gtest prints a failed comparison through this operator; without it the message would be a dump
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Xvfb's 24-bit TrueColor layout; images of pixmaps come back without masks of their own.
Rgb pixelAt(XImage* image, int x, int y) {
  // The shifts are fixed, so this suits the depth 24 servers alone: 0x123456 reads as 0x12, 0x34,
  // 0x56. Other depths go through channelOf.
  const unsigned long p = XGetPixel(image, x, y);
  return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
}

// Rows are packed without padding, unlike those in a BMP file, so the index is just (y * w + x) *
// 3.
Rgb rgbAt(const std::vector<uint8_t>& rgb, int32_t w, int x, int y) {
  const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Fixture for tests that want a depth 24 screen of known size. The base class supplies the test's
// own connection x, its root window and the server; the code under test opens a separate
// connection, so the two see each other's work just through the server.
class X11Display : public testing::XDesktop {
 protected:
  void SetUp() override {
    XDesktop::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the desktop
    // would be started regardless.
    if (IsSkipped()) return;
    startDesktop("1280x1024x24");
  }

  std::string writeBmp(const TempDir& dir, const std::string& name, int32_t w, int32_t h,
                       const std::vector<uint8_t>& rgb) {
    // The stride w * 3 describes the packed input; a 24-bit picture needs no palette, hence the
    // empty last argument.
    const std::vector<uint8_t> bmp = encodeBmp(rgb.data(), w, h, w * 3, 24, {});
    dir.write(name, std::string(bmp.begin(), bmp.end()));
    return dir.file(name);
  }
};

TEST_F(X11Display, PrimarySizeIsTheScreenWhenRandrListsOneMonitor) {
  PosixPlatform p;
  const ScreenSize size = p.primaryScreenSize();
  EXPECT_EQ(size.width, 1280);
  EXPECT_EQ(size.height, 1024);
  std::vector<MonitorRect> seen;
  // Returning true asks for the next monitor, so a second one would be seen too.
  EXPECT_TRUE(p.enumerateMonitors([&](const MonitorRect& r) {
    seen.push_back(r);
    return true;
  }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].left, 0);
  EXPECT_EQ(seen[0].top, 0);
  EXPECT_EQ(seen[0].right, 1280);
  EXPECT_EQ(seen[0].bottom, 1024);
}

// One monitor layout and what it must be reported as. A monitor string holds a name, with a star
// marking the primary, then width/mm x height/mm + x + y and an output. Expected rectangles are in
// reporting order, the origin monitor first.
struct MonitorCase {
  const char* what;
  std::vector<std::string> monitors;
  ScreenSize primary;
  std::vector<MonitorRect> expected;
};

// gtest picks this up to print the parameter, which keeps failures and test listings readable.
void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.what; }

class X11Monitors : public X11Display, public ::testing::WithParamInterface<MonitorCase> {};

TEST_P(X11Monitors, AreReportedRelativeToThePrimaryOne) {
  const MonitorCase& c = GetParam();
  // The layout must be on the server before the platform asks for it.
  defineMonitors(c.monitors);
  PosixPlatform p;
  const ScreenSize size = p.primaryScreenSize();
  EXPECT_EQ(size.width, c.primary.width);
  EXPECT_EQ(size.height, c.primary.height);
  std::vector<MonitorRect> seen;
  EXPECT_TRUE(p.enumerateMonitors([&](const MonitorRect& r) {
    seen.push_back(r);
    return true;
  }));
  ASSERT_EQ(seen.size(), c.expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].left, c.expected[i].left) << i;
    EXPECT_EQ(seen[i].top, c.expected[i].top) << i;
    EXPECT_EQ(seen[i].right, c.expected[i].right) << i;
    EXPECT_EQ(seen[i].bottom, c.expected[i].bottom) << i;
  }
}

// Positions are shifted by the primary's corner, and the primary comes first even when it was
// defined later. In the last layout it sits at (640, 480), so the monitor at (100, 700) starts at
// (-540, 220) and, being 300 by 200, ends at (-240, 420).
INSTANTIATE_TEST_SUITE_P(
    Layouts, X11Monitors,
    ::testing::Values(
        MonitorCase{"primary right of the other",
                    {"*main 800/200x600/150+640+0 screen", "left 640/170x480/130+0+0 none"},
                    {800, 600},
                    {{0, 0, 800, 600}, {-640, 0, 0, 480}}},
        MonitorCase{"no primary: the first one is the origin",
                    {"a 640/170x480/130+0+0 screen", "b 800/200x600/150+640+100 none"},
                    {640, 480},
                    {{0, 0, 640, 480}, {640, 100, 1440, 700}}},
        MonitorCase{"primary below and right, a third one beside",
                    {"a 640/170x480/130+0+0 screen", "*b 600/150x400/100+640+480 none",
                     "c 300/100x200/100+100+700 none"},
                    {600, 400},
                    {{0, 0, 600, 400}, {-640, -480, 0, 0}, {-540, 220, -240, 420}}}),
    [](const ::testing::TestParamInfo<MonitorCase>& param) {
      // gtest allows just letters, digits and underscores in these names, so the index stands in
      // for the description with its spaces and colon.
      return "Case" + std::to_string(param.index);
    });

TEST_F(X11Display, EnumerationStopsWhenTheVisitorSaysSo) {
  defineMonitors({"*main 800/200x600/150+640+0 screen", "left 640/170x480/130+0+0 none"});
  PosixPlatform p;
  int visits = 0;
  // Two monitors are defined, yet the visitor is called once. Stopping early still counts as
  // success; false is kept for a failed listing.
  EXPECT_TRUE(p.enumerateMonitors([&](const MonitorRect&) {
    ++visits;
    return false;
  }));
  EXPECT_EQ(visits, 1);
}

TEST_F(X11Display, PaintWindowPutsThePixelsAtThePosition) {
  // The three bytes differ, so a swapped channel order would show in the background as well.
  constexpr unsigned long kBackground = 0x123456;
  const Window window = XCreateSimpleWindow(x, root, 10, 10, 64, 48, 0, 0, kBackground);
  XMapWindow(x, window);
  // The window is made on the test's connection but painted from another, so the server must have
  // handled its creation and mapping first. Mapping matters because an unmapped window keeps no
  // drawn pixels.
  XSync(x, False);
  const int32_t w = 20, h = 10, left = 5, top = 7;
  const std::vector<uint8_t> rgb = patternPixels(w, h, 1);
  PosixPlatform p;
  ASSERT_TRUE(p.paintWindow(static_cast<int64_t>(window), left, top, w, h, rgb.data()));
  // The image is fetched over the test's connection, so the drawing must have reached the server
  // by the time paintWindow returned.
  XImage* image = XGetImage(x, window, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  for (int py = 0; py < 48; ++py) {
    for (int px = 0; px < 64; ++px) {
      // Pixels outside the rectangle are compared too, which catches a picture drawn too large or
      // at the wrong place.
      const bool inside = px >= left && px < left + w && py >= top && py < top + h;
      const Rgb expected = inside ? rgbAt(rgb, w, px - left, py - top) : Rgb{0x12, 0x34, 0x56};
      ASSERT_EQ(pixelAt(image, px, py), expected) << px << "," << py;
    }
  }
  XDestroyImage(image);
}

TEST_F(X11Display, PaintWindowClipsAtTheWindowEdges) {
  const Window window = XCreateSimpleWindow(x, root, 0, 0, 16, 16, 0, 0, 0);
  XMapWindow(x, window);
  XSync(x, False);
  const int32_t w = 10, h = 10;
  const std::vector<uint8_t> rgb = patternPixels(w, h, 2);
  PosixPlatform p;
  // At left -4 the first four source columns fall outside, so window column 0 shows source column
  // 4 and column 5 the last one, 9; column 6 stays black. At top 12 four rows fit, so row 15 shows
  // source row 3.
  ASSERT_TRUE(p.paintWindow(static_cast<int64_t>(window), -4, 12, w, h, rgb.data()));
  XImage* image = XGetImage(x, window, 0, 0, 16, 16, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixelAt(image, 0, 12), rgbAt(rgb, w, 4, 0));
  EXPECT_EQ(pixelAt(image, 5, 15), rgbAt(rgb, w, 9, 3));
  EXPECT_EQ(pixelAt(image, 6, 15), (Rgb{0, 0, 0}));
  XDestroyImage(image);
}

TEST_F(X11Display, PaintWindowLeavesTheWindowAloneForPositionsFarOutside) {
  // A request carries 16-bit positions: 65541 would land on column 5.
  const Window window = XCreateSimpleWindow(x, root, 0, 0, 64, 48, 0, 0, 0x123456);
  XMapWindow(x, window);
  XSync(x, False);
  const std::vector<uint8_t> rgb = patternPixels(20, 10, 8);
  // Both axes are tried in both directions: -65536 + 5 cut to 16 bits is 5 as well, which would
  // put the picture in plain view.
  const std::pair<int32_t, int32_t> places[] = {
      {65536 + 5, 7}, {5, 65536 + 7}, {-65536 + 5, 7}, {5, -65536 + 7}};
  PosixPlatform p;
  for (const auto& [left, top] : places) {
    // A picture that lies wholly outside isn't an error: the call reports success and draws
    // nothing.
    EXPECT_TRUE(p.paintWindow(int64_t(window), left, top, 20, 10, rgb.data()))
        << left << "," << top;
  }
  XImage* image = XGetImage(x, window, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  for (int py = 0; py < 48; ++py) {
    for (int px = 0; px < 64; ++px) {
      ASSERT_EQ(pixelAt(image, px, py), (Rgb{0x12, 0x34, 0x56})) << px << "," << py;
    }
  }
  XDestroyImage(image);
}

TEST_F(X11Display, PaintWindowRefusesWhatIsNoDrawableWindow) {
  const Window gone = XCreateSimpleWindow(x, root, 0, 0, 8, 8, 0, 0, 0);
  XDestroyWindow(x, gone);
  // An InputOnly window has no pixels, so drawing into it is a protocol error. The pixmap is the
  // opposite case: the server would accept drawing there, so it has to be refused for not being a
  // window.
  const Window inputOnly =
      XCreateWindow(x, root, 0, 0, 8, 8, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
  const Pixmap pixmap = XCreatePixmap(x, root, 8, 8, 24);
  XSync(x, False);
  const std::vector<uint8_t> rgb = patternPixels(4, 4, 3);
  // X resource ids fit in 32 bits: 1 << 40 must be refused as it is, not cut down to 0, and -1
  // must not turn into some large id.
  const int64_t ids[] = {
      0, -1, int64_t(gone), int64_t(inputOnly), int64_t(pixmap), int64_t(1) << 40};
  PosixPlatform p;
  for (const int64_t id : ids) {
    EXPECT_FALSE(p.paintWindow(id, 0, 0, 4, 4, rgb.data())) << id;
  }
  // The connection survives the refused requests.
  const Window window = XCreateSimpleWindow(x, root, 0, 0, 8, 8, 0, 0, 0);
  XMapWindow(x, window);
  XSync(x, False);
  EXPECT_TRUE(p.paintWindow(int64_t(window), 0, 0, 4, 4, rgb.data()));
}

TEST_F(X11Display, WallpaperBecomesTheRootPixmap) {
  TempDir dir;
  const int32_t w = 37, h = 23;  // 37 * 3 bytes: every row is padded in the file
  const std::vector<uint8_t> rgb = patternPixels(w, h, 4);
  PosixPlatform p;
  ASSERT_TRUE(wallpaperOnRoot(p, textFromOsBytes(writeBmp(dir, "wall.bmp", w, h, rgb))));
  // The property holds the id of the pixmap on show, which is how other X clients find the
  // wallpaper.
  const std::optional<Pixmap> shown = pixmapProperty("_XROOTPMAP_ID");
  ASSERT_TRUE(shown);
  // Both property names are in use among X programs, so they must point to the same pixmap.
  EXPECT_EQ(pixmapProperty("ESETROOT_PMAP_ID"), shown);
  Window unusedRoot;
  int gx, gy;
  unsigned gw = 0, gh = 0, border, depth;
  // Xlib writes through all of these pointers, so none may be null though just the size is
  // checked. Success also proves that the pixmap still exists on the server.
  ASSERT_TRUE(XGetGeometry(x, *shown, &unusedRoot, &gx, &gy, &gw, &gh, &border, &depth));
  EXPECT_EQ(gw, unsigned(w));
  EXPECT_EQ(gh, unsigned(h));
  XImage* image = XGetImage(x, *shown, 0, 0, gw, gh, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      ASSERT_EQ(pixelAt(image, px, py), rgbAt(rgb, w, px, py)) << px << "," << py;
    }
  }
  XDestroyImage(image);
  // The root shows it, tiled from its top-left corner.
  XImage* screen = XGetImage(x, root, 0, 0, unsigned(w) + 1, unsigned(h), AllPlanes, ZPixmap);
  // The image is w + 1 = 38 columns wide, so column 37 is the first of the next tile and must
  // equal column 0.
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(pixelAt(screen, 3, 2), rgbAt(rgb, w, 3, 2));
  EXPECT_EQ(pixelAt(screen, w, 5), rgbAt(rgb, w, 0, 5));
  XDestroyImage(screen);
}

TEST_F(X11Display, ANewWallpaperFreesThePreviousPixmap) {
  TempDir dir;
  PosixPlatform p;
  // The two pictures differ in size, 8 by 8 and 9 by 5, so the width read at the end tells which
  // pixmap the property names.
  ASSERT_TRUE(
      wallpaperOnRoot(p, textFromOsBytes(writeBmp(dir, "a.bmp", 8, 8, patternPixels(8, 8, 5)))));
  const std::optional<Pixmap> first = pixmapProperty("_XROOTPMAP_ID");
  ASSERT_TRUE(first);
  ASSERT_TRUE(
      wallpaperOnRoot(p, textFromOsBytes(writeBmp(dir, "b.bmp", 9, 5, patternPixels(9, 5, 6)))));
  const std::optional<Pixmap> second = pixmapProperty("_XROOTPMAP_ID");
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(pixmapProperty("ESETROOT_PMAP_ID"), second);
  // The trap has to be in place before the request: asking for a freed pixmap raises an X error,
  // and Xlib's default handler would end the test process. XGetGeometry waits for its answer, so
  // the error has arrived when it returns.
  XErrorTrap trap(x);
  Window unusedRoot;
  int gx, gy;
  unsigned gw = 0, gh = 0, border, depth;
  XGetGeometry(x, *first, &unusedRoot, &gx, &gy, &gw, &gh, &border, &depth);
  EXPECT_TRUE(trap.failed());  // the retained first pixmap went with its client
  // The first trap has already recorded a failure, so the request for the second pixmap gets one
  // of its own.
  XErrorTrap again(x);
  ASSERT_TRUE(XGetGeometry(x, *second, &unusedRoot, &gx, &gy, &gw, &gh, &border, &depth));
  EXPECT_FALSE(again.failed());
  EXPECT_EQ(gw, 9u);
}

TEST_F(X11Display, RootPixmapPropertiesOfNoneKillNoClient) {
  // Resource 0 is AllTemporary to XKillClient: it would end every RetainTemporary client.
  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  // The mode must be set before the connection closes; otherwise the server would free the pixmap
  // with its client and there would be nothing left to lose.
  XSetCloseDownMode(other, RetainTemporary);
  const Pixmap kept = XCreatePixmap(other, DefaultRootWindow(other), 4, 4, 24);
  XCloseDisplay(other);
  // Format 32 property data is passed to Xlib as an array of long, which is the size of a Pixmap
  // here, so its address can be handed over directly.
  const Pixmap none = 0;
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    XChangeProperty(x, root, XInternAtom(x, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&none), 1);
  }
  // The zero properties must be on the server before the platform, on its own connection, reads
  // them.
  XSync(x, False);
  TempDir dir;
  PosixPlatform p;
  ASSERT_TRUE(
      wallpaperOnRoot(p, textFromOsBytes(writeBmp(dir, "w.bmp", 4, 4, patternPixels(4, 4, 10)))));
  XErrorTrap trap(x);
  Window unusedRoot;
  int gx, gy;
  unsigned gw = 0, gh = 0, border, depth;
  XGetGeometry(x, kept, &unusedRoot, &gx, &gy, &gw, &gh, &border, &depth);
  // The pixmap of the closed client is still there, so replacing the wallpaper did not pass the
  // zero on to XKillClient.
  EXPECT_FALSE(trap.failed());
  EXPECT_EQ(gw, 4u);
}

TEST_F(X11Display, WallpaperRefusesFilesThatAreNoOutputPicture) {
  TempDir dir;
  const std::vector<uint8_t> grey(16, 7);
  const std::vector<uint8_t> palette(1024, 255);
  // This is a well-formed BMP with 256 palette entries of 4 bytes, so it is refused for its 8-bit
  // format and not for damage. The other two names cover unreadable content and a file that can't
  // be opened.
  const std::vector<uint8_t> eightBit = encodeBmp(grey.data(), 4, 4, 4, 8, palette);
  dir.write("eight.bmp", std::string(eightBit.begin(), eightBit.end()));
  dir.write("text.bmp", "not a picture");
  PosixPlatform p;
  for (const char* name : {"eight.bmp", "text.bmp", "missing.bmp"}) {
    EXPECT_FALSE(wallpaperOnRoot(p, textFromOsBytes(dir.file(name)))) << name;
  }
  // A refused file must leave the root untouched, so no property may have been set.
  EXPECT_FALSE(pixmapProperty("_XROOTPMAP_ID"));
}

TEST_F(X11Display, ALostServerMakesCallsFailWithoutEndingTheProcess) {
  TempDir dir;
  const std::vector<uint8_t> rgb = patternPixels(4, 4, 9);
  const std::string wall = writeBmp(dir, "wall.bmp", 4, 4, rgb);
  const Window window = XCreateSimpleWindow(x, root, 0, 0, 8, 8, 0, 0, 0);
  XMapWindow(x, window);
  XSync(x, False);
  PosixPlatform p;
  // This call makes sure the platform holds a working connection before the server goes away;
  // otherwise the test would cover a failed connect instead.
  ASSERT_TRUE(p.paintWindow(int64_t(window), 0, 0, 4, 4, rgb.data()));
  XCloseDisplay(x);  // the test's own connection has Xlib's default, exiting, handling
  // Cleared so that nothing later uses or closes the connection a second time.
  x = nullptr;
  xvfb.stop();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Queries first: on a lost connection Xlib hands back whatever its reply buffer held.
  const ScreenSize size = p.primaryScreenSize();
  const bool listed = p.enumerateMonitors([](const MonitorRect&) { return true; });
  const bool painted = p.paintWindow(int64_t(window), 0, 0, 4, 4, rgb.data());
  const bool shown = wallpaperOnRoot(p, textFromOsBytes(wall));
  // The paint is repeated because the calls in between have already met the lost connection;
  // failing once must not leave a state in which the next call crashes or succeeds.
  const bool paintedAgain = p.paintWindow(int64_t(window), 0, 0, 4, 4, rgb.data());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(size.height, 0);
  EXPECT_FALSE(listed);
  EXPECT_FALSE(painted);
  EXPECT_FALSE(shown);
  EXPECT_FALSE(paintedAgain);
}

// An Xauthority file with one MIT-MAGIC-COOKIE-1 entry; a server given it demands that cookie.
std::string cookieFile() {
  // The explicit length is needed because the second byte is zero, where a plain string literal
  // would end.
  std::string out("\x01\x00", 2);  // FamilyLocal
  for (const std::string field : {"kolamo", "0", "MIT-MAGIC-COOKIE-1", "0123456789abcdef"}) {
    // Each field is preceded by its length as two bytes, high byte first: the 18 characters of the
    // protocol name give 0 and 18.
    out += char(field.size() >> 8);
    out += char(field.size() & 255);
    out += field;
  }
  return out;
}

TEST(X11RefusedConnection, FailsWithoutAWord) {
  KOLAMO_SKIP_WITHOUT_XVFB();
  TempDir dir;
  dir.write("cookie", cookieFile());
  XvfbSession xvfb;
  ASSERT_TRUE(xvfb.start("640x480x24", {"-auth", dir.file("cookie")})) << xvfb.error();
  EnvironmentVariable display("DISPLAY", xvfb.display().c_str());
  // The client is pointed at a file that doesn't exist, so it connects without the cookie the
  // server demands and is turned away.
  EnvironmentVariable authority("XAUTHORITY", dir.file("absent").c_str());
  const std::vector<uint8_t> rgb = patternPixels(4, 4, 11);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The starting values are the opposite of what is expected, so a result that was never assigned
  // would fail the checks.
  ScreenSize size{-1, -1};
  bool monitors = true, painted = true;
  {
    // The inner scope ends the platform while output is still captured, so its destructor has to
    // stay silent as well.
    PosixPlatform p;
    size = p.primaryScreenSize();
    monitors = p.enumerateMonitors([](const MonitorRect&) { return true; });
    painted = p.paintWindow(0x200001, 0, 0, 4, 4, rgb.data());
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(size.height, 0);
  EXPECT_FALSE(monitors);
  EXPECT_FALSE(painted);
}

// A server setup: the screen with its depth, further server arguments, and whether painting and
// wallpaper should work on it.
struct ServerCase {
  const char* what;
  std::string screen;
  std::vector<std::string> extra;
  bool drawable;  // a TrueColor visual we compose pixels for
};

TEST(X11OtherServers, WorkOrFailQuietly) {
  KOLAMO_SKIP_WITHOUT_XVFB();
  // Size and monitor are expected in all four rows: without RandR the whole screen counts as one
  // monitor, and a PseudoColor screen can be measured even though both kinds of drawing are
  // refused there.
  const ServerCase cases[] = {
      {"no RandR", "640x480x24", {"-extension", "RANDR"}, true},
      {"depth 16", "640x480x16", {}, true},
      {"depth 30", "640x480x30", {}, true},
      {"depth 8 PseudoColor", "640x480x8", {}, false},
  };
  TempDir dir;
  const std::vector<uint8_t> rgb = patternPixels(4, 4, 12);
  const std::vector<uint8_t> bmp = encodeBmp(rgb.data(), 4, 4, 12, 24, {});
  dir.write("wall.bmp", std::string(bmp.begin(), bmp.end()));
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.what);
    XvfbSession xvfb;
    ASSERT_TRUE(xvfb.start(c.screen, c.extra)) << xvfb.error();
    EnvironmentVariable display("DISPLAY", xvfb.display().c_str());
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 8, 8, 0, 0, 0);
    XMapWindow(x, window);
    XSync(x, False);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::vector<MonitorRect> seen;
    ScreenSize size;
    bool painted = false, shown = false;
    {
      PosixPlatform p;
      size = p.primaryScreenSize();
      // The result isn't checked here; the rectangles collected by the visitor are what the test
      // compares.
      p.enumerateMonitors([&](const MonitorRect& r) {
        seen.push_back(r);
        return true;
      });
      painted = p.paintWindow(int64_t(window), 0, 0, 4, 4, rgb.data());
      shown = wallpaperOnRoot(p, textFromOsBytes(dir.file("wall.bmp")));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 480);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].right, 640);
    EXPECT_EQ(seen[0].bottom, 480);
    // Painting and wallpaper share one expectation, since both have to convert the pixels to the
    // screen's visual.
    EXPECT_EQ(painted, c.drawable);
    EXPECT_EQ(shown, c.drawable);
    // Closed while the server still runs, as the session object ends with this round of the loop.
    XCloseDisplay(x);
  }
}

// One channel of a pixel read from the server, scaled back to the 8 bits it was made from.
int channelOf(unsigned long pixel, unsigned long mask) {
  // The lowest set bit of the mask gives the shift and the number of set bits the width. For a
  // green mask of 0x07E0 that is shift 5 and 6 bits, so a full value of 63 becomes 252; a 10-bit
  // 1023 is shifted down to 255.
  const int shift = std::countr_zero(mask), bits = std::popcount(mask);
  const unsigned long value = (pixel & mask) >> shift;
  return bits >= 8 ? int(value >> (bits - 8)) : int(value << (8 - bits));
}

// At depths 16 (5-6-5) and 30 (10 bits a channel) the root shows each channel's top bits, and
// white stays white: the conversion follows the root window's visual.
TEST(X11OtherServers, RootPictureFollowsTheVisualOfDepth16And30) {
  KOLAMO_SKIP_WITHOUT_XVFB();
  const char* screens[] = {"64x48x16", "64x48x30"};
  TempDir dir;
  const int32_t w = 16, h = 8;
  std::vector<uint8_t> rgb = patternPixels(w, h, 3);
  // The first pixel is made white for the check that full intensity fills all bits of a channel.
  rgb[0] = rgb[1] = rgb[2] = 255;
  const std::vector<uint8_t> bmp = encodeBmp(rgb.data(), w, h, w * 3, 24, {});
  dir.write("wall.bmp", std::string(bmp.begin(), bmp.end()));
  for (const char* screen : screens) {
    SCOPED_TRACE(screen);
    XvfbSession xvfb;
    ASSERT_TRUE(xvfb.start(screen, {})) << xvfb.error();
    EnvironmentVariable display("DISPLAY", xvfb.display().c_str());
    {
      // The platform is destroyed before the root is read, so the picture has to outlive the
      // connection that set it.
      PosixPlatform p;
      ASSERT_TRUE(wallpaperOnRoot(p, textFromOsBytes(dir.file("wall.bmp"))));
    }
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Visual* visual = DefaultVisual(x, DefaultScreen(x));
    const int bits = std::popcount(visual->green_mask);
    XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long white = visual->red_mask | visual->green_mask | visual->blue_mask;
    // Masking drops bits that belong to no channel. At 10 bits a plain shift would turn 255 into
    // 1020, so the low bits must be filled to reach 1023 and pass.
    EXPECT_EQ(XGetPixel(image, 0, 0) & white, white);
    for (int32_t py = 0; py < h; ++py) {
      for (int32_t px = 0; px < w; ++px) {
        const unsigned long pixel = XGetPixel(image, px, py);
        const uint8_t* want = &rgb[size_t(py * w + px) * 3];
        const unsigned long masks[] = {visual->red_mask, visual->green_mask, visual->blue_mask};
        for (int c = 0; c < 3; ++c) {
          // A channel keeps at most 8 bits of the source. With 5 bits, 205 becomes 25 and then
          // 200, the same value channelOf returns; with 10 bits kept is 8 and the source byte is
          // expected unchanged.
          const int kept = std::min(8, std::popcount(masks[c]));
          const int expected = (want[c] >> (8 - kept)) << (8 - kept);
          ASSERT_EQ(channelOf(pixel, masks[c]), expected)
              << px << "," << py << " channel " << c << " of " << bits << "-bit green";
        }
      }
    }
    XDestroyImage(image);
    XCloseDisplay(x);
  }
}

TEST(X11NoDisplay, EverythingFailsQuietly) {
  TempDir dir;
  const std::vector<uint8_t> rgb = patternPixels(4, 4, 7);
  const std::vector<uint8_t> bmp = encodeBmp(rgb.data(), 4, 4, 12, 24, {});
  dir.write("wall.bmp", std::string(bmp.begin(), bmp.end()));
  struct Case {
    const char* what;
    const char* display;
  };
  // A null pointer leaves the variable unset, which differs from setting it to an empty string;
  // the last row names a display that should have no server.
  const Case cases[] = {{"unset", nullptr}, {"empty", ""}, {"no server there", ":4093"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvironmentVariable variable("DISPLAY", c.display);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
      PosixPlatform p;
      const ScreenSize size = p.primaryScreenSize();
      EXPECT_EQ(size.width, 0);
      EXPECT_EQ(size.height, 0);
      bool visited = false;
      // The assignment doubles as the return value, so the visitor would ask for more; it must not
      // be called at all when there is no display.
      EXPECT_FALSE(p.enumerateMonitors([&](const MonitorRect&) { return visited = true; }));
      EXPECT_FALSE(visited);
      EXPECT_FALSE(p.paintWindow(0x200001, 0, 0, 4, 4, rgb.data()));
      EXPECT_FALSE(wallpaperOnRoot(p, textFromOsBytes(dir.file("wall.bmp"))));
      // The version and the missing active desktop don't depend on an X connection, so they are
      // answered the same way in each case.
      EXPECT_EQ(p.osVersion().major, 6);
      EXPECT_EQ(p.osVersion().minor, 2);
      EXPECT_EQ(p.openActiveDesktop(), nullptr);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
}

}  // namespace
}  // namespace kolamo
