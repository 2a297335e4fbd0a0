// Output sizes beyond the machine's memory through the real binary: refused with exit code 40
// before the memory is taken, which the child's peak resident size shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/image_magick.h"
#include "layout/canvas.h"
#include "layout/fill_buffer.h"
#include "platform/memory_claim.h"
#include "support/posix/spawn.h"
#include "support/run_process.h"

extern char** environ;

namespace kolamo::testing {
namespace {

struct Peak {
  int exitCode = -1;
  long peakKiB = -1;  // the child's largest resident set
};

// Runs kolamo in `cwd` with its output to `log` and waits for it alone, collecting its usage.
Peak runMeasured(const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& log) {
  std::vector<std::string> all{KOLAMO_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  Peak peak;
  SpawnRequest request;
  request.args = all;
  request.cwd = cwd;
  request.outputFile = log;
  const pid_t pid = spawnProcess(request);
  if (pid < 0) return peak;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return peak;
  peak.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
  peak.peakKiB = usage.ru_maxrss;
  return peak;
}

TEST(OutputBeyondMemory, IsRefusedBeforeTheMemoryIsTaken) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("p"));
  const ProcessResult made =
      runProcess({imageMagickConvert(), "-size", "8x8", "xc:red", dir.file("p/a.png")}, ".");
  ASSERT_EQ(made.exitCode, 0) << made.out;
  struct Case {
    int32_t width;
    int32_t height;
  };
  const std::array<Case, 2> cases{{{100000, 100000}, {2147483647, 1}}};
  int measured = 0;
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
    // On a machine that could hold it the run would really take the memory: not here.
    if (uint64_t(fillBufferBytes(c.width, c.height)) + canvasBytes(c.width, c.height) <=
        physicalMemoryBytes()) {
      std::cout << label << " fits in this machine's memory: not run\n";
      continue;
    }
    ++measured;
    // A PNG output: a BMP of either size could not state its file size, which fails earlier.
    const Peak peak = runMeasured({"path=p", "outwidth=" + std::to_string(c.width),
                                   "outheight=" + std::to_string(c.height), "outfile=out.png"},
                                  dir.path(), dir.file("log.txt"));
    const std::string out = dir.read("log.txt");
    EXPECT_EQ(peak.exitCode, 40) << label << "\n" << out;
    EXPECT_GT(peak.peakKiB, 0) << label;
    EXPECT_LT(peak.peakKiB, 256 * 1024) << label << ": the memory was taken";
    EXPECT_NE(out.find("\nOut of memory: "), std::string::npos) << label << "\n" << out;
    EXPECT_NE(out.find(" could not be allocated - fatal error.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Chose #"), std::string::npos) << label << ": refused before any work";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png"))) << label;
  }
  if (measured == 0) GTEST_SKIP() << "this machine could hold every size";
}

}  // namespace
}  // namespace kolamo::testing
