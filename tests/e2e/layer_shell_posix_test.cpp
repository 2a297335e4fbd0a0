// The wallpaper step on layer-shell compositors (Wayfire, river, labwc, niri, Hyprland without
// hyprpaper): swaybg on each output, kept running and replaced by the next run. Headless sway
// stands in for the compositor (it offers the layer shell; Wayfire 0.7 needs a DRM device to
// start), with outputs at scales 1 and 2; Hyprland's hyprpaper by a stand-in of its socket.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/headless_sway.h"
#include "e2e/output_checks.h"
#include "support/desktop_session.h"
#include "support/private_runtime_folder.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;

const char kScaledOutputs[] =
    "output HEADLESS-1 mode 320x240 position 0 0 scale 1\n"
    "output HEADLESS-2 mode 400x320 position 320 0 scale 2\n";

struct Output {
  const char* name;
  Rect rect;  // in the composite of a monitors run
};
const Output kOutputs[] = {{"HEADLESS-1", {0, 0, 320, 240}}, {"HEADLESS-2", {320, 0, 400, 320}}};

// Processes orphaned below this one come to it while the object lives, so that the test sees
// swaybg end (and reaps it) rather than the machine's init.
class OrphansComeHere {
 public:
  OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  OrphansComeHere(const OrphansComeHere&) = delete;
  OrphansComeHere& operator=(const OrphansComeHere&) = delete;
};

// What /proc/PID/stat says: the process's name, parent, session and start time.
struct ProcStat {
  std::string name;
  long parent = 0, session = 0;
  unsigned long long startTicks = 0;
};
std::optional<ProcStat> procStat(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcStat s;
  s.name = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 1));
  std::string state, skip;
  long group = 0;
  fields >> state >> s.parent >> group >> s.session;
  for (int i = 0; i < 14; ++i) fields >> skip;  // fields 8 to 21
  fields >> s.startTicks;
  if (!fields) return std::nullopt;
  return s;
}

std::vector<long> recordedPids(const std::string& file) {
  std::ifstream in(file);
  std::vector<long> pids;
  long pid = 0;
  unsigned long long ticks = 0;
  while (in >> pid >> ticks) pids.push_back(pid);
  return pids;
}

// True once `pid`, a child of this process, has ended and been reaped.
bool ended(long pid) {
  int status = 0;
  const pid_t r = ::waitpid(pid_t(pid), &status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

size_t hiddenFiles(const TempDir& dir) {
  size_t hidden = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    hidden += e.path().filename().string()[0] == '.';
  }
  return hidden;
}

void expectShown(HeadlessSway& sway, const char* name, const BmpPicture& expected) {
  SCOPED_TRACE(name);
  std::optional<BmpPicture> shown;
  const bool same = eventually([&] {
    shown = sway.capture(name);
    return shown && shown->width == expected.width && shown->height == expected.height &&
           shown->pixels == expected.pixels;
  });
  ASSERT_TRUE(shown) << "grim could not capture the output";
  EXPECT_TRUE(same) << "the output does not show its picture pixel for pixel";
}

TEST(LayerShellDesktop, SwaybgShowsEachOutputsPartAndTheNextRunReplacesIt) {
  OrphansComeHere orphans;
  HeadlessSway sway(kScaledOutputs, 2, "HEADLESS-2", 200);
  if (!sway.skipReason().empty()) {
    std::printf("skipped: %s\n", sway.skipReason().c_str());
    GTEST_SKIP() << sway.skipReason();
  }
  PrivateRuntimeFolder runtime;
  EnvironmentVariable wayland("WAYLAND_DISPLAY", sway.waylandSocket().c_str());
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "Wayfire");
  EnvironmentVariable socket("SWAYSOCK", nullptr);
  EnvironmentVariable display("DISPLAY", nullptr);
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  copyPictures(dir, "pattern");
  const std::string records = runtime.path() + "/kolamo-swaybg";

  // A record that names a process which is no swaybg: it must be left alone.
  BackgroundProcess decoy({"/bin/sleep", "300"}, dir.file("decoy.log"));
  ASSERT_TRUE(eventually([&] { return procStat(decoy.pid()).has_value(); }));
  std::ofstream(records) << decoy.pid() << " " << procStat(decoy.pid())->startTicks << "\n";

  const ProcessResult first = runProcessErrorApart(
      {KOLAMO_BINARY, "path=pics", "monitors", "firstfile", "background"}, dir.path());
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Detected 2 monitors, with overall size of 720 x 320\n"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(first.err, "Wallpaper set on Wayfire: " + dir.file("Backdrop.bmp") +
                           " (one picture per output)\n");
  EXPECT_TRUE(decoy.running()) << "a process that is no swaybg was ended";
  const std::vector<long> firstPids = recordedPids(records);
  ASSERT_EQ(firstPids.size(), 2u);
  for (const long pid : firstPids) {
    const std::optional<ProcStat> s = procStat(pid);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "swaybg");
    EXPECT_EQ(s->session, pid) << "swaybg has no session of its own";
    EXPECT_EQ(s->parent, long(::getpid())) << "swaybg did not outlive kolamo as an orphan";
  }
  const std::optional<BmpPicture> composite = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(composite);
  for (const Output& o : kOutputs) expectShown(sway, o.name, partOf(*composite, o.rect));

  // A single picture next: the first run's swaybg processes are ended once the new ones show,
  // each output shows the picture unscaled in its middle, and only the new files are left.
  const ProcessResult second = runProcessErrorApart(
      {KOLAMO_BINARY, "path=pics", "firstfile", "outwidth=320", "outheight=240", "background"},
      dir.path());
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_EQ(second.err, "Wallpaper set on Wayfire: " + dir.file("Backdrop.bmp") + "\n");
  for (const long pid : firstPids) {
    EXPECT_TRUE(eventually([&] { return ended(pid); })) << "swaybg " << pid << " was not ended";
  }
  const std::vector<long> secondPids = recordedPids(records);
  ASSERT_EQ(secondPids.size(), 2u);
  for (const long pid : secondPids) {
    EXPECT_TRUE(procStat(pid) && procStat(pid)->name == "swaybg");
  }
  const std::optional<BmpPicture> picture = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(picture);
  expectShown(sway, "HEADLESS-1", *picture);
  expectShown(sway, "HEADLESS-2", centredOnBlack(*picture, 400, 320));
  EXPECT_EQ(hiddenFiles(dir), 2u) << "the first run's pictures are left behind";

  // With the compositor gone its swaybg processes end, and nothing started here is left.
  sway.stop();
  decoy.stop();
  for (const long pid : secondPids) {
    EXPECT_TRUE(eventually([&] { return ended(pid); })) << "swaybg " << pid << " is left";
  }
  EXPECT_TRUE(eventually([] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }))
      << "a process started by the test is left";
}

// At scale 1.5 the output's picture has its 300 x 240 pixels (its layout size is 200 x 160); a
// Wayland session that names no desktop but offers the layer shell takes swaybg too.
TEST(LayerShellDesktop, AFractionalScaleGetsThePixelsAndAnUnnamedCompositorSwaybg) {
  OrphansComeHere orphans;
  HeadlessSway sway(
      "output HEADLESS-1 mode 320x240 position 0 0 scale 1\n"
      "output HEADLESS-2 mode 300x240 position 320 0 scale 1.5\n",
      2, "HEADLESS-2", 200);
  if (!sway.skipReason().empty()) {
    std::printf("skipped: %s\n", sway.skipReason().c_str());
    GTEST_SKIP() << sway.skipReason();
  }
  PrivateRuntimeFolder runtime;
  EnvironmentVariable wayland("WAYLAND_DISPLAY", sway.waylandSocket().c_str());
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", nullptr);
  EnvironmentVariable socket("SWAYSOCK", nullptr);
  EnvironmentVariable display("DISPLAY", nullptr);
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  copyPictures(dir, "pattern");
  const ProcessResult r = runProcessErrorApart(
      {KOLAMO_BINARY, "path=pics", "monitors", "firstfile", "background"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Detected 2 monitors, with overall size of 620 x 240\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "Wallpaper set on a layer-shell compositor: " + dir.file("Backdrop.bmp") +
                       " (one picture per output)\n");
  const std::optional<BmpPicture> composite = readBmpPicture(dir.read("Backdrop.bmp"));
  const std::optional<BmpPicture> part = readBmpPicture(dir.read(".Backdrop.bmp.a-1.bmp"));
  ASSERT_TRUE(composite && part);
  EXPECT_TRUE(part->width == 300 && part->height == 240 &&
              part->pixels == partOf(*composite, {320, 0, 300, 240}).pixels);
  const std::vector<long> pids = recordedPids(runtime.path() + "/kolamo-swaybg");
  EXPECT_EQ(pids.size(), 2u);
  sway.stop();
  for (const long pid : pids) {
    EXPECT_TRUE(eventually([&] { return ended(pid); })) << "swaybg " << pid << " is left";
  }
}

// Without a private runtime folder the processes could not be found again to be replaced:
// nothing is started.
TEST(LayerShellDesktop, NoPrivateRuntimeFolderStartsNoSwaybg) {
  HeadlessSway sway(kScaledOutputs, 2, "HEADLESS-2", 200);
  if (!sway.skipReason().empty()) {
    std::printf("skipped: %s\n", sway.skipReason().c_str());
    GTEST_SKIP() << sway.skipReason();
  }
  TempDir shared;
  ::chmod(shared.path().c_str(), 0755);  // not private
  EnvironmentVariable runtime("XDG_RUNTIME_DIR", shared.path().c_str());
  EnvironmentVariable wayland("WAYLAND_DISPLAY", sway.waylandSocket().c_str());
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "river");
  EnvironmentVariable socket("SWAYSOCK", nullptr);
  TempDir dir;
  copyPictures(dir, "pattern");
  const ProcessResult r = runProcessErrorApart(
      {KOLAMO_BINARY, "path=pics", "firstfile", "outwidth=320", "outheight=240", "background"},
      dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err,
            "Wallpaper not set on river: no private runtime folder (XDG_RUNTIME_DIR) to keep "
            "swaybg's process ids in\n");
  EXPECT_EQ(hiddenFiles(dir), 0u);
  EXPECT_FALSE(fs::exists(shared.file("kolamo-swaybg")));
}

// Hyprland with hyprpaper running: each output's picture, at its pixel size, through
// hyprpaper's socket (preloaded first for releases that need it), the previous ones unloaded.
TEST(HyprlandDesktop, HyprpaperGetsEachOutputsPictureThroughItsSocket) {
  HeadlessSway sway(kScaledOutputs, 2, "HEADLESS-2", 200);
  if (!sway.skipReason().empty()) {
    std::printf("skipped: %s\n", sway.skipReason().c_str());
    GTEST_SKIP() << sway.skipReason();
  }
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "taken");
    PrivateRuntimeFolder runtime;
    fs::create_directories(runtime.path() + "/hypr/test-instance");
    const std::string socketPath = runtime.path() + "/hypr/test-instance/.hyprpaper.sock";
    TempDir dir;
    std::vector<std::string> args{
        std::string(KOLAMO_SOURCE_DIR) + "/tests/e2e/hyprpaper_standin.py", socketPath,
        dir.file("requests.log")};
    if (refuse) args.emplace_back("--refuse");
    BackgroundProcess hyprpaper(args, dir.file("standin.log"));
    ASSERT_TRUE(eventually([&] { return fs::exists(socketPath); })) << dir.read("standin.log");
    EnvironmentVariable wayland("WAYLAND_DISPLAY", sway.waylandSocket().c_str());
    EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "Hyprland");
    EnvironmentVariable signature("HYPRLAND_INSTANCE_SIGNATURE", "test-instance");
    EnvironmentVariable socket("SWAYSOCK", nullptr);
    copyPictures(dir, "pattern");
    const ProcessResult r = runProcessErrorApart(
        {KOLAMO_BINARY, "path=pics", "monitors", "firstfile", "background"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string part0 = dir.file(".Backdrop.bmp.a-0.bmp");
    const std::string part1 = dir.file(".Backdrop.bmp.a-1.bmp");
    if (refuse) {
      EXPECT_EQ(r.err,
                "Wallpaper not set on Hyprland: hyprpaper refused the picture (wallpaper failed "
                "(no such monitor))\n");
      EXPECT_EQ(dir.read("requests.log"),
                "preload " + part0 + "\nwallpaper HEADLESS-1," + part0 + "\n");
      EXPECT_FALSE(fs::exists(part0));
      continue;
    }
    EXPECT_EQ(r.err, "Wallpaper set on Hyprland: " + dir.file("Backdrop.bmp") +
                         " (through hyprpaper, one picture per output)\n");
    const std::string old0 = dir.file(".Backdrop.bmp.b-0.bmp");
    const std::string old1 = dir.file(".Backdrop.bmp.b-1.bmp");
    EXPECT_EQ(dir.read("requests.log"), "preload " + part0 + "\nwallpaper HEADLESS-1," + part0 +
                                            "\npreload " + part1 + "\nwallpaper HEADLESS-2," +
                                            part1 + "\nunload " + old0 + "\nunload " + old1 + "\n");
    const std::optional<BmpPicture> composite = readBmpPicture(dir.read("Backdrop.bmp"));
    ASSERT_TRUE(composite);
    for (size_t i = 0; i < 2; ++i) {
      const std::optional<BmpPicture> part =
          readBmpPicture(dir.read(fs::path(i == 0 ? part0 : part1).filename().string()));
      ASSERT_TRUE(part);
      EXPECT_TRUE(part->width == kOutputs[i].rect.w && part->height == kOutputs[i].rect.h &&
                  part->pixels == partOf(*composite, kOutputs[i].rect).pixels)
          << "the picture of " << kOutputs[i].name << " is not its part at its pixel size";
    }
    EXPECT_FALSE(fs::exists(runtime.path() + "/kolamo-swaybg")) << "swaybg was started too";
  }
}

}  // namespace
}  // namespace kolamo::testing
