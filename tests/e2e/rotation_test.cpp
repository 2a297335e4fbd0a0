// Rotation through the real binaries: every= runs a server on a timer until kolamo-signal ends
// it, and shuffle shows every picture once before any again, across runs and restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "e2e/output_checks.h"
#include "support/bmp_file.h"
#include "support/native_path.h"

namespace kolamo::testing {
namespace {

std::string signalBinary() {
  const std::filesystem::path kolamo(KOLAMO_BINARY);
  return (kolamo.parent_path() / ("kolamo-signal" + kolamo.extension().string())).generic_string();
}

// Events and state of this test's own: no other test, and no server of the user, meets them.
std::vector<std::string> ownEnvironment(const TempDir& dir) {
  std::random_device seed;
  return {"KOLAMO_TEST_EVENT_SCOPE=rotation-" + std::to_string(seed()),
          "XDG_STATE_HOME=" + dir.file("state")};
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Pictures p0.bmp ... of one colour each, in `dir`/pics.
void makePictures(const TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) {
    RgbPicture p{8, 8, std::vector<uint8_t>(8 * 8 * 3, uint8_t(30 * i + 10))};
    dir.write("pics/p" + std::to_string(i) + ".bmp", bmpFile(p));
  }
}

std::vector<std::string> words(const TempDir& dir, std::vector<std::string> more) {
  // The folder's full path names the shuffle state: every test has its own.
  std::vector<std::string> all{KOLAMO_BINARY, "path=" + native(dir.file("pics")), "outwidth=16",
                               "outheight=16", "outfile=out.bmp"};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// The pictures chosen, in order, as their file names.
std::vector<std::string> chosen(const std::string& out) {
  std::vector<std::string> names;
  for (const std::string& line : linesStartingWith(out, "Chose #")) {
    const size_t cut = line.find_last_of("/\\");
    names.push_back(line.substr(cut + 1, line.size() - cut - 2));
  }
  return names;
}

// Runs a server on a timer and ends it with kolamo-signal `seconds` after its first run.
ProcessResult runTimedServer(const TempDir& dir, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, double seconds) {
  std::mutex mutex;
  std::condition_variable changed;
  std::string seen;
  std::thread stopper([&] {
    std::unique_lock<std::mutex> guard(mutex);
    const bool ran = changed.wait_for(guard, std::chrono::seconds(60), [&] {
      return seen.find(" total pictures read") != std::string::npos;
    });
    guard.unlock();
    if (ran) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    runProcess({signalBinary(), "terminate"}, dir.path(), 30, env);
  });
  const ProcessResult r = runProcess(args, dir.path(), 90, env, [&](std::string_view chunk) {
    std::lock_guard<std::mutex> guard(mutex);
    seen.append(chunk);
    changed.notify_all();
  });
  stopper.join();
  return r;
}

TEST(Rotation, EveryRunsByItselfAtOnceAndThenOnItsTimerUntilTerminated) {
  TempDir dir;
  makePictures(dir, 3);
  const std::vector<std::string> env = ownEnvironment(dir);
  const ProcessResult r = runTimedServer(dir, words(dir, {"every=1"}), env, 3.5);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Will run again every 1 seconds\n"), std::string::npos) << r.out;
  // The first run at once, then one a second: four within 3.5 s, three at the very least.
  EXPECT_GE(countOf(r.out, " total pictures read"), 3u) << r.out;
  EXPECT_LE(countOf(r.out, " total pictures read"), 5u) << r.out;
  // A server on a timer writes its output itself.
  EXPECT_EQ(dir.read("out.bmp").substr(0, 2), "BM");
}

TEST(Rotation, EveryTakesAWholeNumberOfSeconds) {
  TempDir dir;
  makePictures(dir, 1);
  for (const char* word : {"every=0", "every=-5", "every=1.5", "every=", "every=1000001"}) {
    const ProcessResult r = runProcess(words(dir, {word, "mosaic"}), dir.path());
    EXPECT_EQ(r.exitCode, 2) << word;
    EXPECT_NE(r.out.find("## Error - every= takes a number of seconds from 1 to 1000000"),
              std::string::npos)
        << r.out;
  }
}

TEST(Rotation, ShuffleShowsEveryPictureOnceAcrossRestartsBeforeAnyAgain) {
  TempDir dir;
  makePictures(dir, 5);
  const std::vector<std::string> env = ownEnvironment(dir);
  std::vector<std::string> shown;
  // Two runs of a server on a timer, then three single runs: five processes' worth of restarts.
  const ProcessResult server = runTimedServer(dir, words(dir, {"every=1", "shuffle"}), env, 0.5);
  ASSERT_EQ(server.exitCode, 0) << server.out;
  shown = chosen(server.out);
  ASSERT_EQ(shown.size(), 1u) << server.out;
  for (int run = 0; run < 4; ++run) {
    const ProcessResult r = runProcess(words(dir, {"shuffle"}), dir.path(), 60, env);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(
        r.out.find("Shuffle: " + std::to_string(run + 1) + " of 5 pictures shown before, kept in "),
        std::string::npos)
        << r.out;
    const std::vector<std::string> names = chosen(r.out);
    shown.insert(shown.end(), names.begin(), names.end());
  }
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), 5u);
  // A new round begins with none shown.
  const ProcessResult next = runProcess(words(dir, {"shuffle"}), dir.path(), 60, env);
  EXPECT_NE(next.out.find("Shuffle: 0 of 5 pictures shown before, kept in "), std::string::npos)
      << next.out;
}

TEST(Rotation, ADamagedOrForeignShuffleStateStartsARoundAfresh) {
  struct Case {
    std::string state;
    std::string line;
  };
  const std::vector<Case> cases{
      {"not ours\n", "Warning: "},
      {std::string("\0\xff\xfe garbage", 12), "Warning: "},
      // Lines that name no picture, a bad escape and a last line cut short are passed over.
      {"kolamo shuffle 1\n/nowhere.bmp\nbad\\escape\n",
       "Shuffle: 0 of 3 pictures shown before, kept in "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makePictures(dir, 3);
    const std::vector<std::string> env = ownEnvironment(dir);
    const ProcessResult first = runProcess(words(dir, {"shuffle"}), dir.path(), 60, env);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const std::string kept = ", kept in ";
    const size_t at = first.out.find(kept);
    ASSERT_NE(at, std::string::npos) << first.out;
    const size_t end = first.out.find('\n', at);
    const std::string stateFile = first.out.substr(at + kept.size(), end - at - kept.size());
    ASSERT_TRUE(std::filesystem::is_regular_file(stateFile)) << stateFile;
    std::ofstream(stateFile, std::ios::binary | std::ios::trunc) << c.state;
    const ProcessResult r = runProcess(words(dir, {"shuffle"}), dir.path(), 60, env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Shuffle: 0 of 3 pictures shown before, kept in "), std::string::npos)
        << r.out;
    // The state is whole again afterwards: one picture shown.
    const ProcessResult again = runProcess(words(dir, {"shuffle"}), dir.path(), 60, env);
    EXPECT_NE(again.out.find("Shuffle: 1 of 3 pictures shown before, kept in "), std::string::npos)
        << again.out;
  }
}

}  // namespace
}  // namespace kolamo::testing
