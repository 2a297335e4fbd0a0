// The files a run writes (outfile=, atlas=, map=, fillbuf=), through the real binary: each is
// opened before anything is composed, a failure to create or write one decides the exit code,
// the map is replaced whole at the end, and two options naming one file are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/run_process.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSprites = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/sprites/";

// Pictures that fill a 64 x 48 mosaic: a run that writes its files ends with 99.
struct Folder {
  TempDir dir;
  Folder() {
    fs::create_directories(dir.file("pics"));
    for (const char* name : {"a.png", "b.png", "c.png", "d-offs-only.png", "photo.jpg"}) {
      fs::copy_file(kSprites + name, dir.file(std::string("pics/") + name));
    }
  }
  ProcessResult mosaic(std::vector<std::string> args) const {
    std::vector<std::string> all{KOLAMO_BINARY,   "path=pics",  "outwidth=64",
                                 "outheight=48",  "mosaic",     "minmosaicx=40",
                                 "minmosaicy=30", "sequential", "firstfile"};
    all.insert(all.end(), args.begin(), args.end());
    return runProcess(all, dir.path());
  }
};

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Item: a file that cannot be created is found before any picture is chosen; one that cannot
// be written gives 30; either way the code is not the full mosaic's 99.
TEST(WrittenFiles, AFailureDecidesTheCodeOfAFullMosaic) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
    bool beforeComposing;
  };
  const Case cases[] = {
      {{"outfile=missing/out.bmp"},
       20,
       "Can't open output file missing/out.bmp - fatal error.\n",
       true},
      {{"outfile=missing/out.png"},
       20,
       "Can't open output file missing/out.png - fatal error.\n",
       true},
      {{"outfile=out.bmp", "atlas=missing/a.json"},
       20,
       "Can't open output file missing/a.json - fatal error.\n",
       true},
      {{"outfile=out.bmp", "map=missing/m.map"},
       20,
       "Can't open output file missing/m.map - fatal error.\n",
       true},
      {{"outfile=/dev/full"}, 30, "Write to file failed - fatal error.\n", false},
      {{"outfile=full.png"}, 30, "Write to file failed - fatal error.\n", false},
      {{"outfile=out.png", "atlas=/dev/full"}, 30, "Write to atlas file failed.\n", false},
      {{"outfile=out.bmp", "map=/dev/full"}, 30, "Write to map file failed.\n", false},
  };
  for (const Case& c : cases) {
    Folder f;
    fs::create_symlink("/dev/full", f.dir.file("full.png"));
    const ProcessResult r = f.mosaic(c.args);
    const std::string what = c.args.back();
    EXPECT_EQ(r.exitCode, c.code) << what << "\n" << r.out;
    const size_t failure = r.out.find(c.message);
    ASSERT_NE(failure, std::string::npos) << what << "\n" << r.out;
    if (c.beforeComposing) {
      EXPECT_FALSE(contains(r.out, "Chose #")) << what << "\n" << r.out;
      EXPECT_FALSE(contains(r.out, "total pictures read")) << what;
    } else {
      EXPECT_TRUE(contains(r.out, "*** All available space filled\n")) << what << "\n" << r.out;
    }
  }
}

// libpng writes no side beyond 1,000,000 pixels unless told; the writer allows the format's
// own limit.
TEST(WrittenFiles, APngWiderThanAMillionPixelsIsWritten) {
  Folder f;
  const ProcessResult r = runProcess(
      {KOLAMO_BINARY, "path=pics", "outwidth=1000001", "outheight=2", "outfile=wide.png"},
      f.dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string png = f.dir.read("wide.png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png.substr(16, 8), std::string("\x00\x0f\x42\x41\x00\x00\x00\x02", 8));
}

// Names longer than the file system takes are found before composing.
TEST(WrittenFiles, ANameTooLongForTheFileSystemIsFoundBeforeComposing) {
  const std::string name = std::string(252, 'n') + ".bmp";  // 256 bytes
  struct Case {
    std::string option;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"outfile=" + name, 20, "Can't open output file " + name + " - fatal error.\n"},
      {"atlas=" + name, 20, "Can't open output file " + name + " - fatal error.\n"},
      {"map=" + name, 20, "Can't open output file " + name + " - fatal error.\n"},
      {"fillbuf=" + name, 99, "Failed to write fill buffer.\n"},
  };
  for (const Case& c : cases) {
    Folder f;
    const ProcessResult r = f.mosaic({"outfile=out.bmp", c.option});
    EXPECT_EQ(r.exitCode, c.code) << c.option.substr(0, 8) << "\n" << r.out;
    const size_t failure = r.out.find(c.message);
    ASSERT_NE(failure, std::string::npos) << r.out;
    const size_t chose = r.out.find("Chose #");
    EXPECT_TRUE(chose == std::string::npos || chose > failure) << r.out;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(f.dir.file(name), ec));
  }
}

// A FIFO without a reader fails at once instead of blocking the run; a fill buffer only says so.
TEST(WrittenFiles, AFifoWithoutAReaderFailsAtOnce) {
  for (const std::string option : {"outfile=", "atlas=", "map=", "fillbuf="}) {
    Folder f;
    ASSERT_EQ(::mkfifo(f.dir.file("pipe").c_str(), 0600), 0);
    std::vector<std::string> args{option + "pipe"};
    if (option != "outfile=") args.push_back("outfile=out.bmp");
    const ProcessResult r = f.mosaic(args);
    if (option == "fillbuf=") {
      EXPECT_EQ(r.exitCode, 99) << r.out;
      EXPECT_TRUE(contains(r.out, "Failed to write fill buffer.\n")) << r.out;
    } else {
      EXPECT_EQ(r.exitCode, 20) << option << "\n" << r.out;
      EXPECT_TRUE(contains(r.out, "Can't open output file pipe - fatal error.\n")) << r.out;
      EXPECT_FALSE(contains(r.out, "Chose #")) << r.out;
    }
    EXPECT_TRUE(fs::is_fifo(f.dir.file("pipe")));
  }
}

bool runningAsRoot() { return ::geteuid() == 0; }

// A read-only output is refused before composing, as Windows refuses it; as root too.
TEST(WrittenFiles, AReadOnlyFileIsNotReplaced) {
  for (const std::string option : {"outfile=", "atlas=", "map="}) {
    Folder f;
    f.dir.write("kept", "read only");
    ::chmod(f.dir.file("kept").c_str(), 0444);
    std::vector<std::string> args{option + "kept"};
    if (option != "outfile=") args.push_back("outfile=out.bmp");
    const ProcessResult r = f.mosaic(args);
    EXPECT_EQ(r.exitCode, 20) << option << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, "Can't open output file kept - fatal error.\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Chose #")) << r.out;
    EXPECT_EQ(f.dir.read("kept"), "read only");
  }
}

// A replaced file keeps its owner and group where the process may set them (root may).
TEST(WrittenFiles, AReplacedFileKeepsItsOwnerAndGroup) {
  if (!runningAsRoot()) GTEST_SKIP() << "only root may give a file to another user";
  Folder f;
  for (const char* name : {"out.bmp", "sheet.map", "a.json", "fill.bmp"}) {
    f.dir.write(name, "user's");
    ASSERT_EQ(::chown(f.dir.file(name).c_str(), 65534, 65534), 0);
    ::chmod(f.dir.file(name).c_str(), 0600);
  }
  const ProcessResult r =
      f.mosaic({"outfile=out.bmp", "map=sheet.map", "atlas=a.json", "fillbuf=fill.bmp"});
  ASSERT_EQ(r.exitCode, 99) << r.out;
  for (const char* name : {"out.bmp", "sheet.map", "a.json", "fill.bmp"}) {
    struct stat st {};
    ASSERT_EQ(::stat(f.dir.file(name).c_str(), &st), 0);
    EXPECT_NE(f.dir.read(name), "user's") << name;
    EXPECT_EQ(st.st_uid, 65534u) << name;
    EXPECT_EQ(st.st_gid, 65534u) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
}

// A file mounted over another cannot be renamed over: that is found before composing.
TEST(WrittenFiles, AFileThatCannotBeReplacedIsFoundBeforeComposing) {
  if (!runningAsRoot() || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs root, unshare";
  Folder f;
  f.dir.write("other", "mounted");
  f.dir.write("out.bmp", "old");
  // A mount namespace of the test's own: the bind mount goes with it.
  const std::string script = "mount --bind other out.bmp || exit 77; exec " +
                             std::string(KOLAMO_BINARY) +
                             " path=pics outwidth=64 outheight=48 mosaic minmosaicx=40"
                             " minmosaicy=30 outfile=out.bmp";
  const ProcessResult r = runProcess(
      {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script},
      f.dir.path());
  if (r.exitCode == 77) GTEST_SKIP() << "no bind mounts here: " << r.out;
  EXPECT_EQ(r.exitCode, 20) << r.out;
  EXPECT_TRUE(contains(r.out, "Can't open output file out.bmp - fatal error.\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Chose #")) << r.out;
  EXPECT_EQ(f.dir.read("out.bmp"), "old");
}

// A root run with outfile= at another user's link in a sticky folder anyone may write would
// replace the link's target, which that user chose: the kernel's protected-links rule refuses
// such a link, and so does the run (the setting is machine-wide: the test variable applies it).
TEST(WrittenFiles, AnotherUsersLinkInASharedFolderIsRefused) {
  if (!runningAsRoot()) GTEST_SKIP() << "only root can give a link to another user";
  for (const std::string option : {"outfile=", "atlas=", "map=", "fillbuf="}) {
    Folder f;
    f.dir.write("passwd", "precious");
    fs::create_directories(f.dir.file("tmp"));
    ASSERT_EQ(::chmod(f.dir.file("tmp").c_str(), 01777), 0);
    fs::create_symlink(f.dir.file("passwd"), f.dir.file("tmp/wall.bmp"));
    ASSERT_EQ(::lchown(f.dir.file("tmp/wall.bmp").c_str(), 65534, 65534), 0);
    std::vector<std::string> args{KOLAMO_BINARY, "path=pics", "outwidth=64", "outheight=48",
                                  option + "tmp/wall.bmp"};
    if (option != "outfile=") args.push_back("outfile=out.bmp");
    const ProcessResult r =
        runProcess(args, f.dir.path(), 60, {"KOLAMO_TEST_PROTECTED_SYMLINKS=1"});
    if (option == "fillbuf=") {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_TRUE(contains(r.out, "Failed to write fill buffer.\n")) << r.out;
    } else {
      EXPECT_EQ(r.exitCode, 20) << option << "\n" << r.out;
      EXPECT_TRUE(contains(r.out, "Can't open output file tmp/wall.bmp - fatal error.\n")) << r.out;
    }
    EXPECT_EQ(f.dir.read("passwd"), "precious") << option;
    EXPECT_TRUE(fs::is_symlink(f.dir.file("tmp/wall.bmp")));
  }
}

// Two written options naming one file are an option error naming both; devices may be named
// twice, as they are written directly.
TEST(WrittenFiles, TwoOptionsNamingOneFileAreAnOptionError) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // empty: no error
  };
  const Case cases[] = {
      {{"outfile=out.bmp", "fillbuf=out.bmp"},
       "## Error - outfile=out.bmp and fillbuf=out.bmp name the same file.\n"},
      {{"outfile=out.bmp", "map=./sub/../out.bmp"},
       "## Error - outfile=out.bmp and map=./sub/../out.bmp name the same file.\n"},
      {{"outfile=old.bmp", "atlas=link.bmp"},
       "## Error - outfile=old.bmp and atlas=link.bmp name the same file.\n"},
      {{"outfile=out.bmp", "map=new.map", "atlas=.//new.map"},
       "## Error - map=new.map and atlas=.//new.map name the same file.\n"},
      {{"outfile=out.bmp", "fillbuf=dangling", "atlas=new.json"},
       "## Error - fillbuf=dangling and atlas=new.json name the same file.\n"},
      {{"outfile=/dev/null", "fillbuf=/dev/null"}, ""},
  };
  for (const Case& c : cases) {
    Folder f;
    fs::create_directories(f.dir.file("sub"));
    f.dir.write("old.bmp", "old");
    fs::create_symlink("old.bmp", f.dir.file("link.bmp"));
    fs::create_symlink("new.json", f.dir.file("dangling"));
    const ProcessResult r = f.mosaic(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(r.exitCode, 99) << r.out;
      continue;
    }
    EXPECT_EQ(r.exitCode, 2) << c.message << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(contains(r.out, "Scanning")) << r.out;
    EXPECT_EQ(f.dir.read("old.bmp"), "old");
    EXPECT_FALSE(fs::exists(f.dir.file("new.json")));
  }
}

// The map is replaced whole at the end of a run: a failed run, or one that draws nothing,
// leaves the old map as it was.
TEST(WrittenMap, AFailedRunLeavesTheOldMapWhole) {
  const std::string old = "old|0|0|1|1|0|0|0|0\r\n";
  const std::vector<std::vector<std::string>> failing{
      {"outfile=missing/out.bmp"},           // 20, before composing
      {"outfile=/dev/full"},                 // 30, after composing
      {"outfile=out.bmp", "minwidth=1000"},  // nothing drawn: 30
  };
  for (const std::vector<std::string>& args : failing) {
    Folder f;
    f.dir.write("sheet.map", old);
    std::vector<std::string> all = args;
    all.push_back("map=sheet.map");
    const ProcessResult r = f.mosaic(all);
    EXPECT_TRUE(r.exitCode == 20 || r.exitCode == 30) << args[0] << "\n" << r.out;
    EXPECT_EQ(f.dir.read("sheet.map"), old) << args.back();
  }
}

// Runs at once on one map: each leaves its own whole map, never lines of both.
TEST(WrittenMap, ConcurrentRunsNeverMixTheirLines) {
  Folder f;
  fs::create_directories(f.dir.file("other"));
  for (const char* name : {"b.png", "c.png"}) {
    fs::copy_file(kSprites + name, f.dir.file(std::string("other/") + name));
  }
  const std::string common =
      std::string(KOLAMO_BINARY) +
      " outwidth=64 outheight=48 mosaic minmosaicx=4 minmosaicy=4 sequential firstfile"
      " map=sheet.map ";
  const std::string first = common + "path=pics outfile=one.bmp > one.txt";
  const std::string second = common + "path=other outfile=two.bmp > two.txt";
  ASSERT_EQ(runProcess({"/bin/sh", "-c", first}, f.dir.path()).exitCode, 0);
  const std::string firstMap = f.dir.read("sheet.map");
  ASSERT_EQ(runProcess({"/bin/sh", "-c", second}, f.dir.path()).exitCode, 0);
  const std::string secondMap = f.dir.read("sheet.map");
  ASSERT_NE(firstMap, secondMap);
  ASSERT_FALSE(firstMap.empty());
  for (int round = 0; round < 10; ++round) {
    const ProcessResult r =
        runProcess({"/bin/sh", "-c", first + " & " + second + " & wait"}, f.dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string map = f.dir.read("sheet.map");
    EXPECT_TRUE(map == firstMap || map == secondMap) << "round " << round << ":\n" << map;
  }
}

// A map naming one of the pictures would replace it: an option error once the list is known,
// before anything is written.
TEST(WrittenMap, AMapNamingAScannedPictureIsRefused) {
  for (const std::string map : {"pics/a.png", "./pics/../pics/a.png"}) {
    Folder f;
    const std::string before = f.dir.read("pics/a.png");
    const ProcessResult r = f.mosaic({"outfile=out.bmp", "map=" + map});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_TRUE(contains(r.out, "## Error - map=" + map + " names the picture pics/" +
                                    "a.png, which the map would replace.\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "Chose #")) << r.out;
    EXPECT_EQ(f.dir.read("pics/a.png"), before);
    EXPECT_FALSE(fs::exists(f.dir.file("out.bmp")));
  }
}

}  // namespace
}  // namespace kolamo::testing
