// LXDE and LXQt through the real binary: stand-ins for pcmanfm and pcmanfm-qt on PATH that act as
// the real programs were seen to, and desktop windows made by the test on a private X server as
// the programs' desktops show them.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "support/desktop_session.h"
#include "support/x_desktop.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> hiddenFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

ProcessResult runDesktop(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {KOLAMO_BINARY, "path=pics"});
  return runProcessErrorApart(args, dir.path());
}

// Whether process `pid` is still there (a zombie no parent reaped counts as ended).
bool processAlive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// How the stand-in behaves once called.
enum class Behaviour {
  records,       // records its arguments and ends with 0
  blocks,        // starts a child of its own, writes both pids and waits forever
  savesSetting,  // as pcmanfm-qt with its desktop: writes the Wallpaper setting, ends with 0
};

// A stand-in for pcmanfm-qt or pcmanfm on PATH, with a private configuration folder
// (XDG_CONFIG_HOME) where pcmanfm-qt keeps its settings.
class WallpaperProgram {
 public:
  WallpaperProgram(const std::string& name, Behaviour behaviour, const std::string& profile = "")
      : config_(dir_.file("config")) {
    fs::create_directories(config_);
    const std::string script = dir_.file(name);
    std::ofstream out(script);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << callsFile()
        << "'\necho called >> '" << callsFile() << "'\n";
    if (behaviour == Behaviour::blocks) {
      out << "sleep 600 &\necho $! > '" << dir_.file("pids") << "'\necho $$ >> '"
          << dir_.file("pids") << "'\nwait\n";
    }
    if (behaviour == Behaviour::savesSetting) {
      // QSettings quotes a value holding ; or , and escapes " and \ in it.
      out << "file=\"${1#--set-wallpaper=}\"\nmkdir -p '" << settingsFolder(profile)
          << "'\nq=$(printf '%s' \"$file\" | sed 's/[\\\\\"]/\\\\&/g')\n"
          << "printf '[Desktop]\\nBgColor=#000000\\nWallpaper=\"%s\"\\n' \"$q\" > '"
          << settingsFolder(profile) << "/settings.conf'\n";
    }
    out << "exit 0\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    path_.emplace("PATH", (dir_.path() + ":" + (old != nullptr ? old : "/usr/bin")).c_str());
    configHome_.emplace("XDG_CONFIG_HOME", config_.c_str());
  }
  ~WallpaperProgram() {
    // A stand-in left running by a failed test goes with it.
    for (const pid_t pid : pids()) {
      if (processAlive(pid)) ::kill(pid, SIGKILL);
    }
  }
  WallpaperProgram(const WallpaperProgram&) = delete;
  WallpaperProgram& operator=(const WallpaperProgram&) = delete;
  std::vector<std::string> calls() const;
  bool called() const { return fs::exists(callsFile()); }
  std::vector<pid_t> pids() const {
    std::vector<pid_t> found;
    std::istringstream in(dir_.read("pids"));
    for (long pid = 0; in >> pid;) found.push_back(pid_t(pid));
    return found;
  }
  std::string settingsFolder(const std::string& profile) const {
    return config_ + "/pcmanfm-qt/" + (profile.empty() ? "default" : profile);
  }
  const std::string& config() const { return config_; }

 private:
  std::string callsFile() const { return dir_.file("calls"); }
  TempDir dir_;
  std::string config_;
  std::optional<EnvironmentVariable> path_, configHome_;
};

std::vector<std::string> WallpaperProgram::calls() const {
  std::vector<std::string> lines;
  std::istringstream in(dir_.read("calls"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Xvfb of 640x480 where the test shows the desktop windows a running pcmanfm or pcmanfm-qt
// would show.
class PcmanfmDesktops : public XDesktop {
 protected:
  void SetUp() override {
    XDesktop::SetUp();
    if (IsSkipped()) return;
    startDesktop("640x480x24");
  }
  Window showDesktopWindow(const char* windowClass, const Rect& r, pid_t pid = 0) {
    return testing::showDesktopWindow(x, windowClass, r.x, r.y, unsigned(r.w), unsigned(r.h), pid);
  }
  void closeWindow(Window w) {
    XDestroyWindow(x, w);
    XSync(x, False);
  }
};

// A process standing for the desktop program, started with --desktop --profile PROFILE.
class DesktopProcess {
 public:
  explicit DesktopProcess(const std::string& profile)
      : process_({"/usr/bin/python3", "-c", "import time; time.sleep(600)", "--desktop",
                  "--profile", profile},
                 dir_.file("log")) {}
  pid_t pid() const { return process_.pid(); }

 private:
  TempDir dir_;
  BackgroundProcess process_;
};

TEST_F(PcmanfmDesktops, GetAFreshNameAsOneArgumentWhateverItHolds) {
  struct Case {
    const char* currentDesktop;
    const char* program;
    const char* windowClass;
    Behaviour behaviour;
    const char* name;
    const char* output;  // the second name keeps its ending
  };
  const Case cases[] = {
      {"LXQt", "pcmanfm-qt", "pcmanfm-qt", Behaviour::savesSetting, "LXQt", "out.bmp"},
      {"LXDE", "pcmanfm", "Pcmanfm", Behaviour::records, "LXDE", "out.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", c.currentDesktop);
    WallpaperProgram program(c.program, c.behaviour);
    const Window shown = showDesktopWindow(c.windowClass, {0, 0, 640, 480});
    TempDir dir;
    copyPictures(dir, "pattern");
    // Quotes, spaces and a semicolon would split or run something through a shell.
    fs::create_directories(dir.file("it's; a \"test\""));
    const std::string relative = std::string("it's; a \"test\"/") + c.output;
    std::vector<std::string> args{"firstfile", "outwidth=64", "outheight=48", "outfile=" + relative,
                                  "background"};
    ASSERT_EQ(runDesktop(dir, args).exitCode, 0);
    const ProcessResult r = runDesktop(dir, args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, std::string("Wallpaper set on ") + c.name + ": " + dir.file(relative) + "\n");
    const std::vector<std::string> calls = program.calls();
    ASSERT_EQ(calls.size(), 6u);
    const std::string prefix = "--set-wallpaper=";
    ASSERT_EQ(calls[0].rfind(prefix, 0), 0u) << calls[0];
    ASSERT_EQ(calls[3].rfind(prefix, 0), 0u) << calls[3];
    const std::string firstName = calls[0].substr(prefix.size());
    const std::string secondName = calls[3].substr(prefix.size());
    EXPECT_EQ(calls[1], "--wallpaper-mode=center");
    EXPECT_EQ(calls[2], "called");
    EXPECT_NE(firstName, secondName);
    EXPECT_EQ(secondName.find(dir.file("it's; a \"test\"/.")), 0u) << secondName;
    EXPECT_EQ(readFile(secondName), dir.read(relative));
    const std::string ending = std::string(c.output).substr(3);
    EXPECT_EQ(secondName.substr(secondName.size() - ending.size()), ending);
    EXPECT_FALSE(fs::exists(firstName));
    EXPECT_EQ(hiddenFiles(dir.file("it's; a \"test\"")).size(), 1u);
    closeWindow(shown);
  }
}

TEST_F(PcmanfmDesktops, AFailingProgramIsReportedAndLeavesNoFile) {
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "LXDE");
  TempDir bin;
  const std::string script = bin.file("pcmanfm");
  std::ofstream(script) << "#!/bin/sh\nexit 3\n";
  fs::permissions(script, fs::perms::owner_all);
  const std::string path = bin.path() + ":" + std::getenv("PATH");
  EnvironmentVariable onPath("PATH", path.c_str());
  showDesktopWindow("Pcmanfm", {0, 0, 640, 480});
  TempDir dir;
  copyPictures(dir, "pattern");
  const ProcessResult r =
      runDesktop(dir, {"firstfile", "outwidth=64", "outheight=48", "background"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "Wallpaper not set on LXDE: pcmanfm failed\n");
  EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

// pcmanfm without its desktop opens a modal dialog that never ends; pcmanfm-qt without one ends
// with 0 and keeps nothing. Neither is called then.
TEST_F(PcmanfmDesktops, WithoutTheirDesktopRunningTheProgramsAreNotCalled) {
  struct Case {
    const char* currentDesktop;
    const char* program;
    Behaviour behaviour;
    const char* otherWindowClass;  // a desktop window of another program, or a plain window
    const char* note;
  };
  const Case cases[] = {
      {"LXDE", "pcmanfm", Behaviour::blocks, "pcmanfm-qt",
       "Wallpaper not set on LXDE: pcmanfm's desktop is not running"},
      {"LXQt", "pcmanfm-qt", Behaviour::records, "Pcmanfm",
       "Wallpaper not set on LXQt: pcmanfm-qt's desktop is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", c.currentDesktop);
    WallpaperProgram program(c.program, c.behaviour);
    const Window other = showDesktopWindow(c.otherWindowClass, {0, 0, 640, 480});
    const Window plain = mapWindow(0, 0, 100, 100, 0);
    TempDir dir;
    copyPictures(dir, "pattern");
    const ProcessResult r =
        runDesktop(dir, {"firstfile", "outwidth=64", "outheight=48", "background"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, std::string(c.note) + "\n");
    EXPECT_FALSE(program.called());
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
    closeWindow(other);
    closeWindow(plain);
  }
}

TEST_F(PcmanfmDesktops, AProgramThatHangsIsEndedWithWhatItStarted) {
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "LXDE");
  WallpaperProgram program("pcmanfm", Behaviour::blocks);
  showDesktopWindow("Pcmanfm", {0, 0, 640, 480});
  TempDir dir;
  copyPictures(dir, "pattern");
  const ProcessResult r =
      runDesktop(dir, {"firstfile", "outwidth=64", "outheight=48", "background"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "Wallpaper not set on LXDE: pcmanfm did not finish in 10 s and was ended\n");
  const std::vector<pid_t> pids = program.pids();
  ASSERT_EQ(pids.size(), 2u);
  for (const pid_t pid : pids) {
    EXPECT_TRUE(eventually([&] { return !processAlive(pid); }, 10)) << pid;
    if (processAlive(pid)) ::kill(pid, SIGKILL);
  }
  EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

TEST_F(PcmanfmDesktops, LxqtThatKeepsNothingIsNotSet) {
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "LXQt");
  WallpaperProgram program("pcmanfm-qt", Behaviour::records);
  showDesktopWindow("pcmanfm-qt", {0, 0, 640, 480});
  TempDir dir;
  copyPictures(dir, "pattern");
  const ProcessResult r =
      runDesktop(dir, {"firstfile", "outwidth=64", "outheight=48", "background"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "Wallpaper not set on LXQt: pcmanfm-qt did not keep the picture in " +
                       program.settingsFolder("") + "/settings.conf\n");
  EXPECT_TRUE(program.called());
  EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

// pcmanfm-qt has one desktop window over all monitors: a single picture is handed over on a
// picture of the whole screen, where the primary monitor shows it; a composite as it is.
TEST_F(PcmanfmDesktops, LxqtShowsASinglePictureOnThePrimaryMonitor) {
  defineMonitors({"side 240/60x300/80+0+0 none", "*main 400/100x480/100+240+0 screen"});
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "LXQt");
  DesktopProcess lxqt("lxqt");
  WallpaperProgram program("pcmanfm-qt", Behaviour::savesSetting, "lxqt");
  showDesktopWindow("pcmanfm-qt", {0, 0, 640, 480}, lxqt.pid());
  TempDir dir;
  copyPictures(dir, "pattern");
  const ProcessResult r = runDesktop(dir, {"firstfile", "outwidth=300", "background"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err,
            "Wallpaper set on LXQt: " + dir.file("Backdrop.bmp") + " (on the primary monitor)\n");
  const std::vector<std::string> calls = program.calls();
  ASSERT_EQ(calls.size(), 3u);
  const std::string handed = calls[0].substr(std::string("--set-wallpaper=").size());
  const std::optional<BmpPicture> output = readBmpPicture(dir.read("Backdrop.bmp"));
  const std::optional<BmpPicture> shown = readBmpPicture(readFile(handed));
  ASSERT_TRUE(output && shown);
  ASSERT_EQ(output->width, 300);
  ASSERT_EQ(output->height, 480);
  ASSERT_EQ(shown->width, 640);
  ASSERT_EQ(shown->height, 480);
  // Centred on the primary monitor: columns 240 + 50 to 240 + 349.
  for (int32_t y = 0; y < 480; y += 7) {
    for (int32_t px = 0; px < 640; ++px) {
      const bool inside = px >= 290 && px < 590;
      const Rgb expected = inside ? output->at(px - 290, y) : Rgb{0, 0, 0};
      ASSERT_EQ(shown->at(px, y), expected) << px << "," << y;
    }
  }
  EXPECT_EQ(hiddenFiles(dir.path()).size(), 1u);

  // After `monitors` the composite covers the screen and goes as it is.
  const ProcessResult spanned = runDesktop(dir, {"firstfile", "monitors", "background"});
  ASSERT_EQ(spanned.exitCode, 0) << spanned.out << spanned.err;
  EXPECT_EQ(spanned.err, "Wallpaper set on LXQt: " + dir.file("Backdrop.bmp") + "\n");
  const std::vector<std::string> after = program.calls();
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(readFile(after[3].substr(std::string("--set-wallpaper=").size())),
            dir.read("Backdrop.bmp"));
  EXPECT_FALSE(fs::exists(handed));
}

// pcmanfm's command line reaches its first monitor only; every other monitor's desktop reads
// desktop-items-N.conf of the desktop's profile when it starts.
TEST_F(PcmanfmDesktops, LxdeConfiguresEveryMonitor) {
  defineMonitors({"*main 400/100x480/100+0+0 screen", "side 240/60x300/80+400+0 none"});
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "LXDE");
  DesktopProcess lxde("LXDE");
  WallpaperProgram program("pcmanfm", Behaviour::records);
  showDesktopWindow("Pcmanfm", {0, 0, 400, 480}, lxde.pid());
  showDesktopWindow("Pcmanfm", {400, 0, 240, 300}, lxde.pid());
  const std::string profile = program.config() + "/pcmanfm/LXDE";
  fs::create_directories(profile);
  const std::string items = profile + "/desktop-items-1.conf";
  std::ofstream(items) << "[*]\nwallpaper_mode=color\nwallpaper_common=0\nwallpaper0=/old.png\n"
                          "desktop_bg=#102030\n\n[Trash]\nx=10\ny=20\n";
  TempDir dir;
  copyPictures(dir, "pattern");
  const ProcessResult r = runDesktop(dir, {"firstfile", "monitors", "background"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "Wallpaper set on LXDE: " + dir.file("Backdrop.bmp") +
                       " (shown on the first of 2 monitors; the others show it when pcmanfm's "
                       "desktop starts again)\n");
  const std::vector<std::string> calls = program.calls();
  ASSERT_EQ(calls.size(), 3u);
  const std::string handed = calls[0].substr(std::string("--set-wallpaper=").size());
  EXPECT_EQ(calls[1], "--wallpaper-mode=screen");
  EXPECT_EQ(readFile(items), "[*]\nwallpaper_mode=screen\nwallpaper_common=1\nwallpaper=" + handed +
                                 "\nwallpaper0=/old.png\ndesktop_bg=#102030\n\n[Trash]\nx=10\n"
                                 "y=20\n");
  EXPECT_FALSE(fs::exists(profile + "/desktop-items-0.conf")) << "the program's own to write";
  EXPECT_FALSE(fs::exists(profile + "/desktop-items-2.conf"));
}

}  // namespace
}  // namespace kolamo::testing
