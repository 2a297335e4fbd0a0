// The command line and the scan through the real binary, where they meet POSIX: the X display
// as the source of the screen size, symbolic links, FIFOs, and a program found by its bare name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/run_process.h"

namespace kolamo::testing {
namespace {

std::vector<std::string> withSize(std::vector<std::string> args) {
  args.insert(args.begin(), {"outwidth=64", "outheight=48"});
  return args;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(CommandLine, UnknownScreenSizeIsAnOptionError) {
  TempDir dir;
  const ProcessResult r = runProcess({KOLAMO_BINARY, "path=."}, dir.path(), 60, {"DISPLAY="});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(contains(r.out, "## ")) << r.out;
  EXPECT_TRUE(contains(r.out, "outwidth=")) << r.out;
  EXPECT_FALSE(contains(r.out, "Scanning"));
}

TEST(Scan, ProgramStartedWithoutAFolderScansTheCurrentOne) {
  TempDir dir;
  std::filesystem::create_symlink(KOLAMO_BINARY, dir.file("kolamo"));
  dir.write("a.png", "not a picture");
  const ProcessResult r =
      runProcess({"kolamo", "outwidth=8", "outheight=8", "maxerr=1"}, dir.path());
  // The link itself is a file without a picture ending.
  EXPECT_EQ(r.out.rfind("Scanning ....\n\n1 files found. (1 skipped)\nChose #0: ./a.png\n", 0), 0u)
      << r.out;
}

TEST(Scan, LinkLoopsAreNotFollowed) {
  TempDir dir;
  dir.write("pics/a.png");
  dir.write("pics/sub/b.png");
  std::filesystem::create_directory_symlink("..", dir.file("pics/sub/back"));
  std::filesystem::create_directory_symlink(dir.file("pics/sub"), dir.file("pics/alias"));
  const ProcessResult r = runKolamo(withSize({"path=pics", "outfile="}), dir.path());
  // sub is entered once (directly or through the alias, whichever comes first), the link back to
  // pics never; neither prints anything.
  EXPECT_TRUE(contains(r.out, "Scanning pics...\n\n2 files found. (0 skipped)\n")) << r.out;
  EXPECT_EQ(r.out.find("***"), std::string::npos) << r.out;
}

// Each level holds a picture and two links to the next: 2^40 paths over 41 folders. Every
// folder is scanned once, whatever number of ways lead to it.
TEST(Scan, ATreeOfLinksCostsOneVisitPerFolder) {
  constexpr int kLevels = 40;
  TempDir dir;
  for (int i = 0; i <= kLevels; ++i) {
    const std::string level = "store/L" + std::to_string(i);
    dir.write(level + "/pic" + std::to_string(i) + ".png");
    if (i == kLevels) break;
    for (const char* link : {"a", "b"}) {
      std::filesystem::create_directory_symlink("../L" + std::to_string(i + 1),
                                                dir.file(level + "/" + link));
    }
  }
  const ProcessResult r = runKolamo(withSize({"path=store/L0", "outfile="}), dir.path(), 120);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(contains(r.out, "\n" + std::to_string(kLevels + 1) + " files found. (0 skipped)\n"))
      << r.out.substr(0, 2000);
}

TEST(Decode, APictureNameOnAFifoFailsWithoutWaiting) {
  TempDir dir;
  dir.write("pics/keep.txt");
  ASSERT_EQ(::mkfifo(dir.file("pics/pipe.png").c_str(), 0600), 0);
  const ProcessResult r = runKolamo(
      {"path=pics", "outwidth=16", "outheight=16", "outfile=out.bmp", "maxerr=1"}, dir.path(), 30);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("Can't open image file.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.exitCode, 30);
}

}  // namespace
}  // namespace kolamo::testing
