// The wallpaper step on sway, headless: two outputs, each shown its own part of a monitors run,
// read back from the screen with grim.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "support/desktop_session.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;

// Starts a private sway with two virtual outputs, lets kolamo set wallpapers on it and compares
// screen captures with the picture files pixel by pixel. The Sway class prepares the folders, user
// and environment, and its constructor returns only when both outputs are up or a reason to skip
// is recorded. The test finds that sway through SWAYSOCK. It first checks a composite split over
// the outputs, then a single picture that replaces it, so the second half depends on the first
// having run in the same folder.
constexpr uid_t kNobody = 65534;

// A binary PPM (P6, maxval 255) as grim writes it.
std::optional<BmpPicture> readPpm(const std::string& bytes) {
  // Returns nothing for a wrong header or too few pixels, so a caller that polls can simply try
  // again.
  std::istringstream in(bytes);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  if (!(in >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255 || w <= 0 || h <= 0) {
    return std::nullopt;
  }
  in.get();
  BmpPicture p;
  p.width = w;
  p.height = h;
  for (int i = 0; i < w * h; ++i) {
    // The three declarators are evaluated from left to right, which keeps red, green and blue in
    // file order.
    const int r = in.get(), g = in.get(), b = in.get();
    // Reading past the end sets the fail state, so a cut-off file is rejected instead of yielding
    // pixels of -1.
    if (!in) return std::nullopt;
    p.pixels.push_back({r, g, b});
  }
  return p;
}

// sway on the headless backend with two outputs, run as an unprivileged user when we are root
// (sway refuses to run as root).
class Sway {
 public:
  // Never reports a test failure itself: whatever is missing ends in skipReason_, which the test
  // must look at before using the object.
  Sway() {
    for (const char* program : {"sway", "swaybg", "grim", "swaymsg"}) {
      // Getting the bare name back is taken to mean that the program was not found.
      if (programOnPath(program) == program) {
        skipReason_ = std::string(program) + " is not installed";
        return;
      }
    }
    asNobody_ = ::geteuid() == 0;
    if (asNobody_ && programOnPath("setpriv") == "setpriv") {
      skipReason_ = "setpriv is not installed, and sway does not run as root";
      return;
    }
    // The modes are set after creation because the umask limits those given at creation. Sway and
    // grim may run as another user, who must pass through the top folder and write into shots; the
    // runtime folder stays private to its owner.
    fs::create_directories(dir_.file("runtime"));
    fs::create_directories(dir_.file("shots"));
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(dir_.file("runtime").c_str(), 0700);
    ::chmod(dir_.file("shots").c_str(), 0777);
    // The runtime folder has mode 0700, so without the change of owner the unprivileged sway could
    // not create its sockets there.
    if (asNobody_ && ::chown(dir_.file("runtime").c_str(), kNobody, kNobody) != 0) {
      skipReason_ = "the runtime folder cannot be given to the unprivileged user";
      return;
    }
    // Places the outputs side by side, which makes a desktop of 320 + 200 = 520 by 240. The
    // temporary stream is closed at the end of the statement, so the file is complete before sway
    // reads it.
    std::ofstream(dir_.file("config")) << "xwayland disable\n"
                                          "output HEADLESS-1 mode 320x240 position 0 0\n"
                                          "output HEADLESS-2 mode 200x160 position 320 0\n";
    // Sets up sway without a screen, graphics card or input devices. The same list is used again
    // for grim, which needs the same runtime folder to find the compositor.
    env_ = {"XDG_RUNTIME_DIR=" + dir_.file("runtime"),
            "WLR_BACKENDS=headless",
            "WLR_RENDERER=pixman",
            "WLR_LIBINPUT_NO_DEVICES=1",
            "WLR_HEADLESS_OUTPUTS=2",
            "HOME=" + dir_.path()};
    sway_.emplace(asUser({programOnPath("sway"), "-c", dir_.file("config")}), dir_.file("log"),
                  env_);
    const bool up = eventually([&] {
      socket_ = findSocket();
      // Waiting also ends when sway has exited without a socket. That counts as done here, which
      // is why the check after the loop tests socket_ as well.
      if (socket_.empty()) return !sway_->running();
      const ProcessResult r =
          runProcess({programOnPath("swaymsg"), "-s", socket_, "-t", "get_outputs", "-r"}, ".");
      // An existing socket is not enough: the second output must be there with its configured
      // width, or kolamo could see a wrong layout.
      return r.out.find("\"HEADLESS-2\"") != std::string::npos &&
             r.out.find("\"width\": 200") != std::string::npos;
    });
    if (!up || socket_.empty()) {
      skipReason_ = "sway did not start headless here: " + dir_.read("log");
    }
  }

  const std::string& skipReason() const { return skipReason_; }
  const std::string& socket() const { return socket_; }

  // What output `name` shows, captured by grim.
  std::optional<BmpPicture> capture(const std::string& name) {
    const std::string file = dir_.file("shots/" + name + ".ppm");
    std::error_code ec;
    // An earlier capture must not be taken for a new one. The error is ignored because the first
    // time there is nothing to remove.
    fs::remove(file, ec);
    std::vector<std::string> env = env_;
    env.push_back("WAYLAND_DISPLAY=" + waylandDisplay());
    const ProcessResult r =
        runProcess(asUser({programOnPath("grim"), "-t", "ppm", "-o", name, file}), ".", 60, env);
    if (r.exitCode != 0) return std::nullopt;
    return readPpm(dir_.read("shots/" + name + ".ppm"));
  }

 private:
  // Puts setpriv in front of the command when running as root and otherwise leaves it alone. The
  // ids written here must equal kNobody, the owner of the runtime folder.
  std::vector<std::string> asUser(std::vector<std::string> args) const {
    if (!asNobody_) return args;
    std::vector<std::string> all{programOnPath("setpriv"), "--reuid", "65534", "--regid", "65534",
                                 "--clear-groups"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  std::string findSocket() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_.file("runtime"), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("sway-ipc.", 0) == 0) return e.path().string();
    }
    return "";
  }
  std::string waylandDisplay() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_.file("runtime"), ec)) {
      const std::string name = e.path().filename().string();
      // Beside the socket wayland-1 lies a lock file, wayland-1.lock; refusing names with a dot
      // skips it.
      if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) return name;
    }
    return "wayland-1";
  }

  // Members are destroyed in reverse order, so sway_ goes before the folder that holds its config,
  // log and sockets. Keep the process last.
  TempDir dir_;
  bool asNobody_ = false;
  std::vector<std::string> env_;
  std::string socket_, skipReason_;
  std::optional<BackgroundProcess> sway_;
};

TEST(SwayDesktop, EachOutputShowsItsPartOfTheMonitorsComposite) {
  Sway sway;
  if (!sway.skipReason().empty()) {
    std::printf("skipped: %s\n", sway.skipReason().c_str());
    GTEST_SKIP() << sway.skipReason();
  }
  // Points kolamo at the private sway. The other variables are given no value, so that a desktop
  // session around the test cannot be chosen instead.
  EnvironmentVariable socket("SWAYSOCK", sway.socket().c_str());
  EnvironmentVariable display("DISPLAY", nullptr);
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", nullptr);
  EnvironmentVariable wayland("WAYLAND_DISPLAY", nullptr);
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // swaybg reads the pictures as the unprivileged user
  copyPictures(dir, "pattern");
  const ProcessResult r = runProcessErrorApart(
      {KOLAMO_BINARY, "path=pics", "monitors", "firstfile", "background"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Detected 2 monitors, with overall size of 520 x 240\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err,
            "Wallpaper set on sway: " + dir.file("Backdrop.bmp") + " (one picture per output)\n");
  const std::optional<BmpPicture> composite = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(composite);
  struct Output {
    const char* name;
    Rect rect;
  };
  // These rectangles repeat the positions in sway's config and have to be changed together with
  // it.
  const Output outputs[] = {{"HEADLESS-1", {0, 0, 320, 240}}, {"HEADLESS-2", {320, 0, 200, 160}}};
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.name);
    BmpPicture expected;
    expected.width = o.rect.w;
    expected.height = o.rect.h;
    for (int32_t y = 0; y < o.rect.h; ++y) {
      for (int32_t x = 0; x < o.rect.w; ++x) {
        // Cuts the output's part from the composite row by row, the order readPpm delivers: pixel
        // 0,0 of HEADLESS-2 is pixel 320,0 of the composite.
        expected.pixels.push_back(composite->at(o.rect.x + x, o.rect.y + y));
      }
    }
    // swaybg draws a moment after the command: the screen is read until it shows the part.
    std::optional<BmpPicture> shown;
    const bool same = eventually([&] {
      // Kept outside the lambda so that the last capture survives a timeout, and a failing grim
      // can be told from a wrong picture.
      shown = sway.capture(o.name);
      return shown && shown->width == expected.width && shown->height == expected.height &&
             shown->pixels == expected.pixels;
    });
    ASSERT_TRUE(shown) << "grim could not capture the output";
    EXPECT_TRUE(same) << "the output does not show its part of the composite";
  }

  // A single picture at the first output's size, to the same path: every output shows it
  // unscaled, centred, under a name sway has not shown before.
  const ProcessResult single = runProcessErrorApart(
      {KOLAMO_BINARY, "path=pics", "firstfile", "outwidth=320", "outheight=240", "background"},
      dir.path());
  ASSERT_EQ(single.exitCode, 0) << single.out << single.err;
  EXPECT_EQ(single.err, "Wallpaper set on sway: " + dir.file("Backdrop.bmp") + "\n");
  const std::optional<BmpPicture> picture = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(picture);
  BmpPicture centre;
  centre.width = 200;
  centre.height = 160;
  for (int32_t y = 0; y < 160; ++y) {
    // Centring the 320 x 240 picture on a 200 x 160 output cuts (320 - 200) / 2 = 60 columns and
    // (240 - 160) / 2 = 40 rows from each side.
    for (int32_t x = 0; x < 200; ++x) centre.pixels.push_back(picture->at(60 + x, 40 + y));
  }
  const struct {
    const char* name;
    const BmpPicture& expected;
  } singles[] = {{"HEADLESS-1", *picture}, {"HEADLESS-2", centre}};
  for (const auto& o : singles) {
    SCOPED_TRACE(o.name);
    std::optional<BmpPicture> shown;
    // At first the screen may still show the earlier composite, so a mismatch is retried before it
    // counts.
    EXPECT_TRUE(eventually([&] {
      shown = sway.capture(o.name);
      return shown && shown->pixels == o.expected.pixels;
    })) << "the output does not show the picture unscaled";
  }
  size_t hidden = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // Adds one for each name that begins with a dot. Only one may remain after the second run;
    // leftover parts of the first would raise the count.
    hidden += e.path().filename().string()[0] == '.';
  }
  EXPECT_EQ(hidden, 1u) << "the parts of the monitors run are left behind";
}

}  // namespace
}  // namespace kolamo::testing
