// What hostile picture files cost the real binary in memory: the peak resident set of the child,
// as the kernel reports it when the child is reaped. The files come from bench/make-bombs.py,
// written at test time into a temporary folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_process.h"

namespace kolamo::testing {
namespace {

constexpr uint64_t kMiB = 1 << 20;

// A reader may need its result and a little more, not a second picture; a file cut short after
// its header fails without costing more than the program's own memory (`baseline`, what a run
// that reads nothing usable takes in this build) for the data it does not hold.
uint64_t budgetFor(uint64_t width, uint64_t height, bool damaged, uint64_t baseline) {
  return (damaged ? baseline : width * height * 3 * 13 / 10) + 64 * kMiB;
}

ProcessResult runOn(const TempDir& dir, const std::string& folder) {
  return runKolamo({"path=" + folder, "outwidth=64", "outheight=64", "outfile=out.bmp", "maxerr=1"},
                   dir.path());
}

TEST(ReaderMemory, TinyFilesDeclaringHugePicturesStayWithinTheirBudget) {
  TempDir dir;
  const ProcessResult made =
      runProcess({"/usr/bin/python3", std::string(KOLAMO_SOURCE_DIR) + "/bench/make-bombs.py",
                  dir.path(), "--small"},
                 dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.out;
  dir.write("plain/text.png", "not a picture");
  const uint64_t baseline = runOn(dir, "plain").peakMemoryBytes;
  ASSERT_NE(baseline, 0u);
  std::ifstream list(dir.file("bombs.txt"));
  std::string name, kind;
  uint64_t width = 0, height = 0;
  int files = 0;
  while (list >> name >> width >> height >> kind) {
    SCOPED_TRACE(name);
    ++files;
    const std::string pics = dir.file("pics-" + name);
    std::filesystem::create_directory(pics);
    std::filesystem::rename(dir.file(name), pics + "/" + name);
    const ProcessResult r = runOn(dir, "pics-" + name);
    // The intact files (the TIFFs, a black GIF screen) are drawn; the cut-off ones fail.
    const bool damaged = kind == "damaged";
    EXPECT_EQ(r.exitCode, damaged ? 30 : 0) << r.out;
    EXPECT_LE(r.peakMemoryBytes, budgetFor(width, height, damaged, baseline))
        << "peak " << r.peakMemoryBytes / kMiB << " MiB for a " << width << "x" << height
        << " picture (" << baseline / kMiB << " MiB for a run without a picture)";
  }
  EXPECT_EQ(files, 8);
}

}  // namespace
}  // namespace kolamo::testing
