// The thread count changes nothing but speed, through the real binary: random option sets run
// with one thread and with many give the same printed lines, exit code and files (picture, map,
// atlas, fill buffer, pages), and with little physical memory (reported by a sysconf stand-in
// loaded with LD_PRELOAD) every thread count gives what one thread gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/image_magick.h"
#include "e2e/output_checks.h"

namespace kolamo::testing {
namespace {

namespace fs = std::filesystem;
const std::string kFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/";

void copyInto(const std::string& from, const TempDir& dir) {
  fs::create_directories(dir.file("pics"));
  for (const auto& e : fs::directory_iterator(from)) {
    if (e.is_regular_file()) fs::copy(e.path(), dir.file("pics/" + e.path().filename().string()));
  }
}

struct RunFiles {
  ProcessResult result;
  std::map<std::string, std::string> files;  // every file the run wrote, by name
};

// Runs kolamo on dir/pics and collects what it wrote; the folder is left with the pictures only.
RunFiles runIn(const TempDir& dir, const std::vector<std::string>& words,
               const std::vector<std::string>& env) {
  std::vector<std::string> args{KOLAMO_BINARY, "path=pics"};
  args.insert(args.end(), words.begin(), words.end());
  RunFiles run;
  run.result = runProcess(args, dir.path(), 120, env);
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name == "pics") continue;
    run.files[name] = dir.read(name);
    fs::remove_all(e.path());
  }
  return run;
}

void expectSameRun(const RunFiles& one, const RunFiles& many, const std::string& label) {
  ASSERT_FALSE(one.result.timedOut) << label;
  ASSERT_FALSE(many.result.timedOut) << label;
  EXPECT_EQ(many.result.exitCode, one.result.exitCode) << label;
  EXPECT_EQ(many.result.out, one.result.out) << label;
  std::vector<std::string> oneNames, manyNames;
  for (const auto& [name, bytes] : one.files) oneNames.push_back(name);
  for (const auto& [name, bytes] : many.files) manyNames.push_back(name);
  ASSERT_EQ(manyNames, oneNames) << label;
  for (const auto& [name, bytes] : one.files) {
    EXPECT_TRUE(many.files.at(name) == bytes) << label << ": " << name << " differs";
  }
}

// An option set drawn from `seed`: a wallpaper, a mosaic or a sprite sheet, with sorting and
// filling keywords, quadrants, captions, copy search, trim, padding, pages and the run's seed.
std::vector<std::string> randomOptions(uint32_t seed) {
  std::mt19937 gen(seed);
  auto pick = [&](uint32_t n) { return static_cast<int>(gen() % n); };
  auto chance = [&](uint32_t percent) { return gen() % 100 < percent; };
  std::vector<std::string> w{"seed=" + std::to_string(seed), "map=out.map", "fillbuf=fill.bmp",
                             chance(50) ? "outfile=out.bmp" : "outfile=out.png"};
  w.push_back("outwidth=" + std::to_string(120 + pick(400)));
  w.push_back("outheight=" + std::to_string(100 + pick(300)));
  const int mode = pick(3);  // wallpaper, mosaic, sheet
  if (mode >= 1) {
    w.push_back("mosaic");
    w.push_back("minmosaicx=" + std::to_string(8 + pick(60)));
    w.push_back("minmosaicy=" + std::to_string(8 + pick(60)));
    if (chance(30)) w.push_back("maxmosaicx=" + std::to_string(40 + pick(120)));
    if (chance(30)) w.push_back("maxmosaicy=" + std::to_string(40 + pick(120)));
  }
  if (mode == 2) {
    w.push_back("noscale");
    if (chance(40)) w.push_back("atlas=out.json");
    if (chance(30)) w.push_back("pages");
    if (chance(40)) w.push_back("padding=" + std::to_string(1 + pick(4)));
    if (chance(40)) w.push_back("trim");
  }
  if (mode >= 1 && chance(50)) w.push_back("nodupes");
  if (mode >= 1 && chance(40)) w.push_back("checkflip");
  static const char* const kOrders[] = {"sequential", "firstfile", "biggestfirst", "smallestfirst",
                                        "bigxfirst",  "bigyfirst", "smallxfirst",  "smallyfirst"};
  for (int i = pick(3); i > 0; --i) w.push_back(kOrders[pick(8)]);
  static const char* const kFills[] = {"randomfill", "firstfill", "randomsize"};
  if (chance(50)) w.push_back(kFills[pick(3)]);
  static const char* const kQuadrants[] = {"hquadrants=2[12]1", "vquadrants=1[21]",
                                           "hquadrants=11"};
  if (mode >= 1 && chance(35)) {
    w.push_back(kQuadrants[pick(3)]);
    if (chance(50)) w.push_back("randomquads");
  }
  if (chance(30)) w.push_back(chance(50) ? "filename" : "alwaysfilename");
  if (chance(15)) w.push_back("bgfirst");
  if (chance(15)) w.push_back("skipblank");
  if (chance(15)) w.push_back("stretch");
  if (chance(20)) w.push_back("maxerr=" + std::to_string(1 + pick(12)));
  return w;
}

TEST(ThreadCount, RandomOptionSetsGiveTheSameBytesWithOneThreadAndMany) {
  TempDir dir;
  copyInto(kFixtures + "golden/pics", dir);
  copyInto(kFixtures + "sprites", dir);
  int drawn = 0;
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    const std::vector<std::string> words = randomOptions(seed);
    std::string label = "seed " + std::to_string(seed) + ":";
    for (const std::string& word : words) label += " " + word;
    const RunFiles one = runIn(dir, words, {"KOLAMO_THREADS=1"});
    const RunFiles many = runIn(dir, words, {"KOLAMO_THREADS=8"});
    if (one.files.count("fill.bmp") != 0) ++drawn;
    expectSameRun(one, many, label);
  }
  // Most sets make a picture: the comparison is not one of refusals.
  EXPECT_GE(drawn, 75);
}

// The shim is loaded before a sanitizer's runtime, which the sanitizer refuses unless told.
std::string sanitizerOptionsBesideTheShim() {
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string options = given != nullptr ? given : "";
  if (!options.empty()) options += ':';
  return "ASAN_OPTIONS=" + options + "verify_asan_link_order=0";
}

// A mosaic of photos whose decoded pictures are large beside the canvas, in a memory so small
// that the run's own buffers are refused at some of the sizes.
TEST(ThreadCount, LittleMemoryGivesTheOneThreadResultAtEveryThreadCount) {
  if (imageMagickConvert().empty()) GTEST_SKIP() << "no ImageMagick converter";
  TempDir dir;
  fs::create_directories(dir.file("pics"));
  static const char* const kGradients[] = {"red-blue",   "green-yellow", "white-black",
                                           "cyan-red",   "orange-navy",  "purple-lime",
                                           "gray-white", "blue-pink"};
  for (int i = 0; i < 8; ++i) {
    const std::string size = std::to_string(900 + 40 * i) + "x" + std::to_string(700 - 30 * i);
    const ProcessResult made =
        runProcess({imageMagickConvert(), "-size", size, std::string("gradient:") + kGradients[i],
                    "-quality", "80", dir.file("pics/p" + std::to_string(i) + ".jpg")},
                   ".");
    ASSERT_EQ(made.exitCode, 0) << made.out;
  }
  const std::vector<std::string> words{
      "mosaic",        "seed=11",        "outwidth=800", "outheight=600",    "minmosaicx=60",
      "minmosaicy=40", "maxmosaicx=300", "map=out.map",  "fillbuf=fill.bmp", "outfile=out.bmp"};
  const std::string shim = std::string("LD_PRELOAD=") + KOLAMO_PHYSICAL_MEMORY_SHIM;
  const std::string sanitizer = sanitizerOptionsBesideTheShim();
  constexpr uint64_t kMiB = 1048576;
  std::vector<std::string> outcomes;
  for (const uint64_t mib : {4, 5, 6, 7, 8, 10, 12, 16, 20}) {
    const std::string physical = "KOLAMO_TEST_PHYSICAL_BYTES=" + std::to_string(mib * kMiB);
    const RunFiles one = runIn(dir, words, {"KOLAMO_THREADS=1", shim, physical, sanitizer});
    outcomes.push_back(one.result.out);
    for (const char* threads : {"2", "4", "8"}) {
      const RunFiles many =
          runIn(dir, words, {std::string("KOLAMO_THREADS=") + threads, shim, physical, sanitizer});
      expectSameRun(one, many, std::to_string(mib) + " MiB, " + threads + " threads");
    }
  }
  // The sizes reach from too little for the run to enough for all of it.
  EXPECT_NE(outcomes.front(), outcomes.back());
  EXPECT_NE(outcomes.front().find("Out of memory"), std::string::npos) << outcomes.front();
  EXPECT_EQ(outcomes.back().find("Out of memory"), std::string::npos) << outcomes.back();
}

}  // namespace
}  // namespace kolamo::testing
