// The wallpaper step on the Linux desktops, through the real binary: each desktop's own service
// (or a stand-in where the desktop itself cannot run headless) is asked what it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "support/desktop_session.h"
#include "support/x_desktop.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;

// What GLib makes of an absolute path: the bytes a path may hold as they are, others escaped.
std::string fileUri(const std::string& path) {
  // Slash and colon stay as they are, so the path keeps its shape. Space and # are not in the
  // list: "my pics #1" becomes "my%20pics%20%231".
  static const std::string plain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~!$&'()*+,;=:@/";
  std::string out = "file://";
  // The unsigned type keeps bytes from 0x80 up positive. Sign-extended they would print as eight
  // hex digits and no longer fit the escape, which has room for a percent sign, two digits and the
  // final zero.
  for (const unsigned char c : path) {
    if (plain.find(char(c)) != std::string::npos) {
      out += char(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

// Command line tools end their answer with a newline, which would spoil an exact comparison.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A file that cannot be opened reads as an empty string, so a missing picture shows up as a
// difference from the expected bytes and not as an error of its own.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in `folder` that begin with a dot: the second names kept beside the output.
std::vector<std::string> hiddenFiles(const std::string& folder) {
  std::vector<std::string> names;
  // The iterator leaves out the entries . and .. and does not enter subfolders, so only files and
  // folders directly in this one are looked at.
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

// The two output streams are kept apart because the report on the wallpaper goes to standard error
// and everything else to standard output.
ProcessResult runDesktop(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {KOLAMO_BINARY, "path=pics"});
  return runProcessErrorApart(args, dir.path());
}

// The same run without `background`, in a folder of its own: what standard output must be.
std::string plainOutput(std::vector<std::string> args) {
  TempDir dir;
  copyPictures(dir, "pattern");
  // Some callers write their output into this folder, which has to exist before the run.
  fs::create_directories(dir.file("my pics #1"));
  const ProcessResult r = runDesktop(dir, args);
  return r.out;
}

// gsettings prints a string value inside single quotes. They are left on, so the expected values
// carry them too.
std::string gsettingsGet(const std::string& schema, const std::string& key) {
  return trimmed(runProcess({programOnPath("gsettings"), "get", schema, key}, ".").out);
}

// Monitor i of the run's layout, cut from the composite as the desktop must show it (the
// composite starts at the left edge of the leftmost monitor, here at 0,0).
BmpPicture cut(const BmpPicture& composite, const Rect& r) {
  // The rectangle must lie inside the composite. Pixels are taken row by row from the top left,
  // the order in which the result is compared with a picture read from disk: pixel 0,0 of the side
  // monitor comes from 400,0.
  BmpPicture part;
  part.width = r.w;
  part.height = r.h;
  for (int32_t y = 0; y < r.h; ++y) {
    for (int32_t x = 0; x < r.w; ++x) part.pixels.push_back(composite.at(r.x + x, r.y + y));
  }
  return part;
}

// Two monitors side by side on one X screen: main 400x480 at 0,0 and side 240x300 at 400,0.
class Desktops : public XDesktop {
 protected:
  // A skip or a fatal failure returns only from the function it happens in, so both are checked
  // here before the next step builds on a desktop that is not there.
  void SetUp() override {
    XDesktop::SetUp();
    if (IsSkipped()) return;
    startDesktop("640x480x24");
    if (HasFatalFailure()) return;
    // These sizes and offsets must agree with the rectangles below, which the tests expect in the
    // same order: 240 by 300 at 400,0 is the second one.
    defineMonitors({"*main 400/100x480/100+0+0 screen", "side 240/60x300/80+400+0 none"});
  }
  const std::vector<Rect> monitors{{0, 0, 400, 480}, {400, 0, 240, 300}};
};

TEST_F(Desktops, GSettingsDesktopsGetTheAbsolutePictureAndItsPlacement) {
  struct Case {
    const char* currentDesktop;
    const char* name;
    const char* schema;
    const char* pictureKey;
    const char* darkKey;  // null where the schema has none
    bool uri;             // a file URI, else the plain path
  };
  // The first entry is a list separated by colons, in which GNOME is only the second name.
  const Case cases[] = {
      {"ubuntu:GNOME", "GNOME", "org.gnome.desktop.background", "picture-uri", "picture-uri-dark",
       true},
      {"X-Cinnamon", "Cinnamon", "org.cinnamon.desktop.background", "picture-uri", nullptr, true},
      {"MATE", "MATE", "org.mate.background", "picture-filename", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.running()) << bus.error();
    EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", c.currentDesktop);
    TempDir dir;
    copyPictures(dir, "pattern");
    fs::create_directories(dir.file("my pics #1"));
    // The space and the # have to be escaped in a URI but must stay as they are in the plain path
    // for MATE. The path is given relative to the run's folder, while the desktop has to receive
    // it as absolute.
    const std::string relative = "my pics #1/wall paper.bmp";
    const std::string absolute = dir.file(relative);
    const std::string picture = c.uri ? fileUri(absolute) : absolute;
    struct Run {
      std::vector<std::string> args;
      const char* placement;
      const char* note;
    };
    // A composite of a fixed size is centred and gets no note; one laid out over the monitors is
    // spanned and says so.
    const Run runs[] = {
        {{"firstfile", "outwidth=64", "outheight=48", "outfile=" + relative}, "centered", ""},
        {{"firstfile", "sequential", "monitors", "outfile=" + relative}, "spanned", " (spanned)"},
    };
    for (const Run& run : runs) {
      std::vector<std::string> args = run.args;
      args.push_back("background");
      const ProcessResult r = runDesktop(dir, args);
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      // Asking for the wallpaper must not change standard output by a single byte: it equals that
      // of the same run without the word.
      EXPECT_EQ(r.out, plainOutput(run.args));
      EXPECT_EQ(r.err,
                std::string("Wallpaper set on ") + c.name + ": " + absolute + run.note + "\n");
      EXPECT_EQ(gsettingsGet(c.schema, c.pictureKey), "'" + picture + "'");
      if (c.darkKey != nullptr) {
        EXPECT_EQ(gsettingsGet(c.schema, c.darkKey), "'" + picture + "'");
      }
      EXPECT_EQ(gsettingsGet(c.schema, "picture-options"), std::string("'") + run.placement + "'");
    }
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
  }
}

TEST_F(Desktops, XfceSetsEveryMonitorAndWorkspaceWithAFreshName) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.error();
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "XFCE");
  std::vector<std::string> bases;
  for (const char* monitor : {"Virtual-1", "Virtual-2"}) {
    for (const char* workspace : {"0", "1"}) {
      // Two monitors with two workspaces each give the four backdrops named in the notes below.
      // Their names differ from those of the X monitors, so the program has to take them from the
      // xfce4-desktop channel.
      bases.push_back(std::string("/backdrop/screen0/monitor") + monitor + "/workspace" +
                      workspace + "/");
      // Creates the property, since the settings of the new bus hold none. The old value is a path
      // that the run has to replace.
      const ProcessResult made =
          runProcess({programOnPath("xfconf-query"), "-c", "xfce4-desktop", "-p",
                      bases.back() + "last-image", "-n", "-t", "string", "-s", "/old.png"},
                     ".");
      ASSERT_EQ(made.exitCode, 0) << made.out;
    }
  }
  auto query = [](const std::string& property) {
    return trimmed(
        runProcess({programOnPath("xfconf-query"), "-c", "xfce4-desktop", "-p", property}, ".")
            .out);
  };
  TempDir dir;
  copyPictures(dir, "pattern");
  struct Run {
    std::vector<std::string> args;
    const char* style;
    const char* note;
  };
  // Style 1 goes with the composite of a fixed size and style 6 with the spanned one.
  const Run runs[] = {
      {{"firstfile", "outwidth=64", "outheight=48", "background"}, "1", " (4 backdrops)"},
      {{"firstfile", "monitors", "background"}, "6", " (4 backdrops, spanned)"},
  };
  // Empty for the first run, where the comparison below only asks that some name was set. From the
  // second run on it demands a new name.
  std::string previous;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.style);
    const ProcessResult r = runDesktop(dir, run.args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "Wallpaper set on Xfce: " + dir.file("Backdrop.bmp") + run.note + "\n");
    const std::string shown = query(bases[0] + "last-image");
    EXPECT_NE(shown, previous) << "the same name again is not reloaded";
    // The desktop is given a copy under another name, so its bytes have to equal those of the
    // output file.
    EXPECT_EQ(readFile(shown), dir.read("Backdrop.bmp"));
    for (const std::string& base : bases) {
      EXPECT_EQ(query(base + "last-image"), shown) << base;
      EXPECT_EQ(query(base + "image-style"), run.style) << base;
    }
    // One hidden file after each run means that the second run removed the copy made by the first.
    EXPECT_EQ(hiddenFiles(dir.path()).size(), 1u) << "the previous name is removed";
    previous = shown;
  }
}

TEST_F(Desktops, XfceWithoutBackdropsSaysSoAndLeavesNoFile) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.error();
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "XFCE");
  TempDir dir;
  copyPictures(dir, "pattern");
  const ProcessResult r = runDesktop(dir, {"firstfile", "background"});
  // A wallpaper that cannot be set is only reported; the composite was written, so the run still
  // succeeds.
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "Wallpaper not set on Xfce: the xfce4-desktop channel lists no backdrop\n");
  EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

// Runs a Python script in place of the Plasma shell and reads back what it leaves in a folder of
// its own: the file ready once it can be asked, then each script it is sent as script-1.js,
// script-2.js and so on.
class PlasmaStandIn {
 public:
  explicit PlasmaStandIn(bool refuse = false)
      : process_(
            refuse ? std::vector<std::string>{"/usr/bin/python3", script(), dir_.path(), "--refuse"}
                   : std::vector<std::string>{"/usr/bin/python3", script(), dir_.path()},
            dir_.file("log")) {}
  bool ready() {
    // The wait also ends when the process dies, so the file is looked for once more to tell being
    // ready from having failed.
    return eventually([&] { return fs::exists(dir_.file("ready")) || !process_.running(); }) &&
           fs::exists(dir_.file("ready"));
  }
  std::string log() const { return dir_.read("log"); }
  std::string received(int n) const { return dir_.read("script-" + std::to_string(n) + ".js"); }
  bool receivedAny() const { return fs::exists(dir_.file("script-1.js")); }

 private:
  static std::string script() {
    return std::string(KOLAMO_SOURCE_DIR) + "/tests/e2e/plasma_standin.py";
  }
  // Declared before the process because the process is started with this folder's path. Members
  // are destroyed in reverse order, so the folder also outlives the process.
  TempDir dir_;
  BackgroundProcess process_;
};

struct ScriptPicture {
  Rect rect;
  std::string path;
};

std::vector<ScriptPicture> picturesIn(const std::string& script) {
  static const std::regex entry(
      R"re(\{x: (-?\d+), y: (-?\d+), width: (\d+), height: (\d+), uri: "file://([^"]+)"\})re");
  std::vector<ScriptPicture> found;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    found.push_back(
        {{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])}, m[5].str()});
  }
  return found;
}

// Returns the path of the picture for screens without an entry of their own, or an empty string if
// the script names none.
std::string fallbackIn(const std::string& script) {
  static const std::regex fallback(R"re(var fallback = "file://([^"]+)";)re");
  std::smatch m;
  return std::regex_search(script, m, fallback) ? m[1].str() : "";
}

TEST_F(Desktops, PlasmaGetsEachMonitorsPartAndNeverACachedName) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.error();
  PlasmaStandIn plasma;
  ASSERT_TRUE(plasma.ready()) << plasma.log();
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "KDE");
  TempDir dir;
  copyPictures(dir, "pattern");

  const ProcessResult r = runDesktop(dir, {"monitors", "firstfile", "background"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "Wallpaper set on KDE Plasma: " + dir.file("Backdrop.bmp") +
                       " (one picture per monitor)\n");
  const std::string first = plasma.received(1);
  EXPECT_NE(first.find("wallpaperPlugin = \"org.kde.image\""), std::string::npos) << first;
  // A picture made for one monitor is shown with mode 0 and the fallback with mode 6; the script
  // chooses by comparing the two names.
  EXPECT_NE(first.find("writeConfig(\"FillMode\", uri == fallback ? 6 : 0)"), std::string::npos)
      << first;
  const std::vector<ScriptPicture> parts = picturesIn(first);
  ASSERT_EQ(parts.size(), 2u) << first;
  const std::optional<BmpPicture> composite = readBmpPicture(dir.read("Backdrop.bmp"));
  ASSERT_TRUE(composite);
  // The monitors stand side by side, so the composite is 400 + 240 = 640 wide.
  ASSERT_EQ(composite->width, 640);
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i].rect, monitors[i]);
    // The parts are hidden files in the output's folder, which is what the count of hidden files
    // further down relies on.
    EXPECT_EQ(parts[i].path.find(dir.path() + "/."), 0u) << parts[i].path;
    const std::optional<BmpPicture> shown = readBmpPicture(readFile(parts[i].path));
    ASSERT_TRUE(shown);
    const BmpPicture expected = cut(*composite, monitors[i]);
    EXPECT_EQ(shown->width, expected.width);
    EXPECT_EQ(shown->height, expected.height);
    EXPECT_TRUE(shown->pixels == expected.pixels) << "the part is not the monitor's picture";
  }
  EXPECT_NE(parts[0].path, parts[1].path);

  // Same output path again: the desktop is given a name it has not shown.
  const ProcessResult again =
      runDesktop(dir, {"firstfile", "outwidth=64", "outheight=48", "background"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  const std::string second = plasma.received(2);
  // A composite of a fixed size belongs to no monitor, so the script lists no parts and the whole
  // picture comes as the fallback.
  EXPECT_TRUE(picturesIn(second).empty()) << second;
  const std::string whole = fallbackIn(second);
  ASSERT_FALSE(whole.empty()) << second;
  EXPECT_NE(whole, parts[0].path);
  EXPECT_NE(whole, parts[1].path);
  EXPECT_NE(whole, dir.file("Backdrop.bmp"));
  EXPECT_EQ(readFile(whole), dir.read("Backdrop.bmp"));
  // The parts of the first run are no longer on show and must be gone, which leaves the new copy
  // as the one hidden file.
  EXPECT_FALSE(fs::exists(parts[0].path));
  EXPECT_FALSE(fs::exists(parts[1].path));
  EXPECT_EQ(hiddenFiles(dir.path()).size(), 1u);

  // And a third time: back to a name of the first kind, which is no longer on show.
  ASSERT_EQ(runDesktop(dir, {"firstfile", "outwidth=64", "outheight=48", "background"}).exitCode,
            0);
  const std::string third = fallbackIn(plasma.received(3));
  EXPECT_NE(third, whole);
  EXPECT_FALSE(fs::exists(whole));
  EXPECT_EQ(hiddenFiles(dir.path()).size(), 1u);
}

TEST_F(Desktops, PlasmaThatRefusesOrIsAbsentIsReportedAndLeavesNoFile) {
  struct Case {
    const char* what;
    bool running;
    const char* note;
  };
  const Case cases[] = {
      {"refuses", true, "the Plasma shell refused the script (Widgets are locked)"},
      {"absent", false, "the Plasma shell is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.running()) << bus.error();
    // Stays empty in the second case, so that the bus runs but nobody on it answers for the Plasma
    // shell.
    std::optional<PlasmaStandIn> plasma;
    if (c.running) {
      plasma.emplace(true);
      ASSERT_TRUE(plasma->ready()) << plasma->log();
    }
    EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "KDE");
    TempDir dir;
    copyPictures(dir, "pattern");
    const ProcessResult r = runDesktop(dir, {"firstfile", "background"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, std::string("Wallpaper not set on KDE Plasma: ") + c.note + "\n");
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
    if (plasma) {
      // The refusal has to be the answer to a script that arrived, not to a failure before it was
      // sent.
      EXPECT_TRUE(plasma->receivedAny());
    }
  }
}

// A cron job has DISPLAY but no session bus: GIO would start one of its own (dbus-launch, with
// dbus-daemon and dconf-service left running) that no desktop listens to.
TEST_F(Desktops, WithADisplayButNoSessionBusNoneIsStarted) {
  struct Case {
    const char* currentDesktop;
    const char* name;
  };
  const Case cases[] = {{"GNOME", "GNOME"},
                        {"X-Cinnamon", "Cinnamon"},
                        {"MATE", "MATE"},
                        {"XFCE", "Xfce"},
                        {"KDE", "KDE Plasma"}};
  TempDir folder;
  fs::create_directories(folder.file("runtime"));
  // The file appears only if the launcher below is run. Its name holds spaces, which is why the
  // script puts it in quotes.
  const std::string marker = folder.file("dbus-launch was run");
  const std::string launcher = folder.file("dbus-launch");
  // Stands in for the real launcher: it notes its arguments and fails, so no bus comes up even if
  // it is called.
  std::ofstream(launcher) << "#!/bin/sh\necho \"$@\" >> '" << marker << "'\nexit 1\n";
  fs::permissions(launcher, fs::perms::owner_all);
  const std::string path = folder.path() + ":" + std::getenv("PATH");
  EnvironmentVariable onPath("PATH", path.c_str());
  EnvironmentVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  // This folder is empty, so no bus socket can be found there either.
  EnvironmentVariable runtime("XDG_RUNTIME_DIR", folder.file("runtime").c_str());
  EnvironmentVariable home("HOME", folder.path().c_str());
  EnvironmentVariable config("XDG_CONFIG_HOME", folder.file("config").c_str());
  // Names the dconf backend, which writes its settings over the session bus, so the case without a
  // bus is really put to the test.
  EnvironmentVariable backend("GSETTINGS_BACKEND", "dconf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", c.currentDesktop);
    TempDir dir;
    copyPictures(dir, "pattern");
    const ProcessResult r =
        runDesktop(dir, {"firstfile", "outwidth=64", "outheight=48", "background"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, std::string("Wallpaper not set on ") + c.name + ": no session bus\n");
    EXPECT_FALSE(fs::exists(marker)) << readFile(marker);
    // Clears the mark so that a failure for one desktop is not counted against the next.
    fs::remove(marker);
  }
}

// A session whose bus is the socket `bus` in its runtime folder (systemd's user bus) names no
// address: that bus is the session's own and is used.
TEST_F(Desktops, TheBusInTheRuntimeFolderIsTheSessions) {
  PrivateSessionBus bus(true);
  ASSERT_TRUE(bus.running()) << bus.error();
  // Makes sure that the socket in the runtime folder is the only way to the bus; with an address
  // set the test would prove nothing.
  ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "GNOME");
  TempDir dir;
  copyPictures(dir, "pattern");
  const ProcessResult r =
      runDesktop(dir, {"firstfile", "outwidth=64", "outheight=48", "background"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "Wallpaper set on GNOME: " + dir.file("Backdrop.bmp") + "\n");
  // Reading the value back shows that the setting was really stored, beyond the program's own
  // report of success.
  EXPECT_EQ(gsettingsGet("org.gnome.desktop.background", "picture-uri"),
            "'" + fileUri(dir.file("Backdrop.bmp")) + "'");
}

}  // namespace
}  // namespace kolamo::testing
