// What stands at the output path decides how the real binary writes it: links are followed,
// devices and FIFOs written directly, modes kept, long names accepted, and a killed run leaves
// nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/temporary_names.h"
#include "support/run_process.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPicture = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/formats/bmp_24.bmp";

// A folder with one picture in pics/; runs write an 8 x 6 output.
struct Folder {
  TempDir dir;
  Folder() {
    fs::create_directories(dir.file("pics"));
    fs::copy_file(kPicture, dir.file("pics/a.bmp"));
  }
  // The caller's options follow the fixed ones, and the run's working folder is the temporary one,
  // so a relative outfile lands there and messages show the path just as it was given.
  ProcessResult run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all{KOLAMO_BINARY, "path=pics", "outwidth=8", "outheight=6"};
    all.insert(all.end(), args.begin(), args.end());
    return runProcess(all, dir.path(), 60, env);
  }
  // Sorted because a directory iterator promises no order. Names starting with a dot are listed
  // too, so a leftover temporary file would show up in the comparisons. Subfolders appear by name
  // but are not entered.
  std::vector<std::string> names(const std::string& relative = "") const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.file(relative))) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

constexpr size_t kOutputBytes = 54 + 24 * 6;  // 8 x 6 pixels, rows of 24 bytes

// The exact size, 54 + 144 = 198 bytes, rejects a cut or overlong file as well as the text
// "previous" that the tests put there beforehand.
bool isBmp(const std::string& bytes) {
  return bytes.size() == kOutputBytes && bytes.compare(0, 2, "BM") == 0;
}

TEST(OutputThroughLinks, TheTargetIsReplacedAndTheLinkStays) {
  struct Case {
    const char* what;
    // A link's text is resolved from the folder that holds the link: real/l.bmp pointing to
    // "out.bmp" means real/out.bmp.
    std::vector<std::pair<std::string, std::string>> links;  // link name, what it points to
    std::string outfile;
    std::string target;  // where the picture must land
  };
  const Case cases[] = {
      {"relative link into a folder", {{"link.bmp", "real/out.bmp"}}, "link.bmp", "real/out.bmp"},
      {"chain of two links",
       {{"a.bmp", "b.bmp"}, {"b.bmp", "real/out.bmp"}},
       "a.bmp",
       "real/out.bmp"},
      {"link inside a folder, relative to it",
       {{"real/l.bmp", "out.bmp"}},
       "real/l.bmp",
       "real/out.bmp"},
      {"dangling link: the target is created",
       {{"link.bmp", "real/new.bmp"}},
       "link.bmp",
       "real/new.bmp"},
  };
  for (const Case& c : cases) {
    Folder f;
    // Written in every case. Where the link dangles it is not the target, but it still belongs to
    // the expected listing as a neighbour.
    f.dir.write("real/out.bmp", "previous");
    for (const auto& [link, to] : c.links) fs::create_symlink(to, f.dir.file(link));
    const ProcessResult r = f.run({"outfile=" + c.outfile});
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    EXPECT_TRUE(isBmp(f.dir.read(c.target))) << c.what;
    for (const auto& [link, to] : c.links) {
      ASSERT_TRUE(fs::is_symlink(f.dir.file(link))) << c.what << ": " << link;
      // Compares the stored text of the link, so a link recreated with a resolved or absolute path
      // would fail even if it led to the same file.
      EXPECT_EQ(fs::read_symlink(f.dir.file(link)).string(), to) << c.what;
    }
    // Nothing is left beside the target.
    std::vector<std::string> expected{"out.bmp"};
    // The dangling case expects new.bmp beside out.bmp; in the others the target is out.bmp
    // itself, already listed.
    if (c.target != "real/out.bmp") expected.push_back(fs::path(c.target).filename().string());
    for (const auto& [link, to] : c.links) {
      // rfind from position 0 is a test for the prefix. Dropping its 5 characters turns
      // "real/l.bmp" into "l.bmp", the name as names("real") reports it.
      if (link.rfind("real/", 0) == 0) expected.push_back(link.substr(5));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(f.names("real"), expected) << c.what;
  }
}

TEST(OutputThroughLinks, ALinkLoopCannotBeOpened) {
  Folder f;
  fs::create_symlink("b.bmp", f.dir.file("a.bmp"));
  fs::create_symlink("a.bmp", f.dir.file("b.bmp"));
  const ProcessResult r = f.run({"outfile=a.bmp"});
  EXPECT_EQ(r.exitCode, 20) << r.out;
  // The message names the path as given on the command line, not a step of the loop.
  EXPECT_NE(r.out.find("Can't open output file a.bmp - fatal error.\n"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(f.dir.file("a.bmp")));
}

TEST(OutputToSpecialFiles, ADeviceIsWrittenNotReplaced) {
  Folder f;
  fs::create_symlink("/dev/null", f.dir.file("null.bmp"));
  // Both outputs go through the same link, so the picture and the fill buffer each have to write
  // to the device.
  const ProcessResult r = f.run({"outfile=null.bmp", "fillbuf=null.bmp"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(f.dir.file("null.bmp")));
  // Renaming a finished file over the target would leave a regular file here instead of the
  // device.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"null.bmp", "pics"}));
}

TEST(OutputToSpecialFiles, AFifoGetsTheFileAndStaysAFifo) {
  Folder f;
  ASSERT_EQ(::mkfifo(f.dir.file("pipe.bmp").c_str(), 0600), 0);
  // The reader is there before the run (without one the run fails at once); the FIFO holds the
  // whole small output until it is read.
  const int reader = ::open(f.dir.file("pipe.bmp").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ProcessResult r = f.run({"outfile=pipe.bmp"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(f.dir.file("pipe.bmp")));
  EXPECT_TRUE(isBmp(got));
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. `st`
  // starts zeroed, so a failed stat gives mode 0, which matches none of the expected modes.
  return st.st_mode & 07777;
}

TEST(OutputFileMode, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  struct Case {
    mode_t umask;
    int existingMode;  // -1: no file there before
    mode_t expected;
  };
  // A new file gets 0666 without the umask's bits: 022 gives 0644 and 027 gives 0640. An existing
  // file keeps its mode even where the umask would forbid it: 0666 stays under 077, though a new
  // file would get 0600.
  const Case cases[] = {{022, 0640, 0640}, {022, 0604, 0604}, {077, 0666, 0666},
                        {022, -1, 0644},   {027, -1, 0640},   {0, -1, 0666}};
  for (const Case& c : cases) {
    Folder f;
    // The mode is set by chmod after the file is written, since a mode given at creation would be
    // cut by the test's own umask.
    if (c.existingMode >= 0) {
      f.dir.write("out.bmp", "previous");
      ::chmod(f.dir.file("out.bmp").c_str(), mode_t(c.existingMode));
    }
    // The umask belongs to the whole process, so it is put back right after the run, before an
    // assertion can leave the test early.
    const mode_t before = ::umask(c.umask);  // the child inherits it
    const ProcessResult r = f.run({"outfile=out.bmp", "fillbuf=fill.bmp"});
    ::umask(before);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ASSERT_TRUE(isBmp(f.dir.read("out.bmp")));
    EXPECT_EQ(modeOf(f.dir.file("out.bmp")), c.expected)
        << "umask " << std::oct << c.umask << ", before " << c.existingMode;
    // The fill buffer file never exists beforehand, so it follows the umask in every case, also
    // where out.bmp keeps an older mode.
    EXPECT_EQ(modeOf(f.dir.file("fill.bmp")), 0666 & ~c.umask);
  }
}

TEST(OutputFileNames, NamesUpToTheSystemLimitAreWritten) {
  // 255 bytes is the usual limit for one name on Linux file systems. A temporary name made by
  // lengthening the output's name would not fit there.
  for (size_t length : {248u, 249u, 250u, 255u}) {
    Folder f;
    const std::string out = std::string(length - 4, 'o') + ".bmp";
    const std::string fill = std::string(length - 4, 'f') + ".bmp";
    f.dir.write(out, "previous");
    const ProcessResult r = f.run({"outfile=" + out, "fillbuf=" + fill});
    ASSERT_EQ(r.exitCode, 0) << length << "\n" << r.out;
    EXPECT_TRUE(isBmp(f.dir.read(out))) << length;
    EXPECT_EQ(f.dir.read(fill).substr(0, 2), "BM") << length;
    // The two outputs and pics, with no temporary file left.
    EXPECT_EQ(f.names().size(), 3u) << length;
  }
}

TEST(OutputFileNames, ThePathLimitItselfIsAccepted) {
  Folder f;
  // 1023 characters that name out.bmp in the folder: "./" repeated, two "/", the name.
  std::string path;
  // 507 * 2 = 1014 characters, and "//out.bmp" adds 9, which makes 1023. Repeated slashes and "./"
  // lead nowhere else, so the path still names out.bmp in the folder.
  for (int i = 0; i < 507; ++i) path += "./";
  path += "//out.bmp";
  ASSERT_EQ(path.size(), 1023u);
  const ProcessResult r = f.run({"outfile=" + path});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(isBmp(f.dir.read("out.bmp")));
}

TEST(OutputOpenFailures, AFolderThatCannotTakeTheFileIsAnOpenFailure) {
  // Root writes into any folder: as root the run is made as the unprivileged user "nobody".
  const std::string setpriv = "/usr/bin/setpriv";
  if (::geteuid() == 0 && !fs::exists(setpriv)) GTEST_SKIP() << "root, and no setpriv";
  Folder f;
  // Mode 0555 lets the folder be entered but not written to. The temporary folder above it is
  // opened to 0755 so that the unprivileged user can reach the pictures and the locked folder.
  fs::create_directories(f.dir.file("locked"));
  ::chmod(f.dir.file("locked").c_str(), 0555);
  ::chmod(f.dir.path().c_str(), 0755);
  std::vector<std::string> args{KOLAMO_BINARY, "path=pics", "outwidth=8", "outheight=6",
                                "outfile=locked/out.bmp"};
  if (::geteuid() == 0) {
    // Put in front of the binary, so setpriv changes the user and group, drops the extra groups
    // and then starts it; "--" ends setpriv's own options.
    args.insert(args.begin(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  const ProcessResult r = runProcess(args, f.dir.path());
  ::chmod(f.dir.file("locked").c_str(), 0755);
  EXPECT_EQ(r.exitCode, 20) << r.out;
  EXPECT_NE(r.out.find("Can't open output file locked/out.bmp - fatal error.\n"),
            std::string::npos);
  // The summary line is missing because the run gives up before it gets that far.
  EXPECT_EQ(r.out.find("total pictures read"), std::string::npos);
}

// Runs the binary with its file-size limit at `limit` bytes: the kernel kills it (SIGXFSZ) the
// moment a write crosses the limit, in the middle of the output.
ProcessResult runKilledMidWrite(Folder& f, const std::string& outfile, const std::string& limit) {
  // prlimit sets the limit and then runs the given command under it, so the test process itself
  // stays unlimited.
  return runProcess({"/usr/bin/prlimit", "--fsize=" + limit, KOLAMO_BINARY, "path=pics",
                     "outwidth=1000", "outheight=1000", "outfile=" + outfile},
                    f.dir.path());
}

TEST(KilledRuns, NoPartialOutputIsLeftBehind) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
  Folder f;
  f.dir.write("out.bmp", "previous");
  // The limit is 1 MiB while the whole output needs 54 + 3,000,000 bytes, so the run dies about a
  // third of the way through.
  const ProcessResult r = runKilledMidWrite(f, "out.bmp", "1048576");
  ASSERT_NE(r.exitCode, 0) << r.out;  // killed by the limit, not completed
  // The earlier picture survives the kill, which shows that the new bytes were not going into
  // out.bmp itself.
  EXPECT_EQ(f.dir.read("out.bmp"), "previous");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"out.bmp", "pics"}));
  // A run without the limit then completes normally in the same folder.
  const ProcessResult again =
      runProcess({KOLAMO_BINARY, "path=pics", "outwidth=1000", "outheight=1000", "outfile=out.bmp"},
                 f.dir.path());
  EXPECT_EQ(again.exitCode, 0) << again.out;
  // Rows of 1000 pixels take 3000 bytes, already a multiple of 4, so there is no padding to add.
  EXPECT_EQ(fs::file_size(f.dir.file("out.bmp")), 54u + 3000u * 1000u);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"out.bmp", "pics"}));
}

// The child must be waited for: until then it stays as a zombie and its id still counts as
// existing. _exit keeps the child from flushing output buffers copied from the test process.
pid_t pidOfAnEndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(KilledRuns, OnlyTemporariesSurelyAbandonedAreRemoved) {
  const std::string host = osBytesFromText(thisTemporaryHost());
  const std::string ended = std::to_string(pidOfAnEndedProcess());
  // The test's own process id, which surely stays alive for the whole run.
  const std::string live = std::to_string(::getpid());
  constexpr auto kLongAgo = std::chrono::hours(48);  // beyond the grace of the earlier form
  struct Case {
    const char* what;
    std::string name;
    // An empty value means zero hours, a file written just now.
    std::chrono::hours age;
    bool removed;
  };
  const Case cases[] = {
      {"this host, ended run", ".kolamo-" + host + "-" + ended + "-12345", {}, true},
      {"this host, live run", ".kolamo-" + host + "-" + live + "-67890", kLongAgo, false},
      // A run on another machine sharing the folder: its process id may be free here.
      {"other host, ended here", ".kolamo-elsewhere-" + ended + "-3", kLongAgo, false},
      {"other host named like this one", ".kolamo-" + host + "-x-" + ended + "-4", {}, false},
      // Earlier versions wrote no host: the file may be another machine's.
      {"earlier form, ended, unwritten long", ".kolamo-" + ended + "-5", kLongAgo, true},
      {"earlier form, ended, written just now", ".kolamo-" + ended + "-6", {}, false},
      {"earlier form, live run", ".kolamo-" + live + "-7", kLongAgo, false},
      {"not a temporary name", ".kolamo-notes", kLongAgo, false},
  };
  Folder f;
  for (const Case& c : cases) {
    f.dir.write(c.name, std::string(4096, 'x'));
    // Set after the write, which would itself move the time to now.
    fs::last_write_time(f.dir.file(c.name), fs::file_time_type::clock::now() - c.age);
  }
  // An ordinary run does the clearing, with no option to ask for it.
  const ProcessResult r = f.run({"outfile=out.bmp"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(f.dir.file(c.name)), !c.removed) << c.what << ": " << c.name;
  }
  EXPECT_TRUE(isBmp(f.dir.read("out.bmp")));
}

}  // namespace
}  // namespace kolamo::testing
