// seed= through the real binary: a random mosaic follows from the number alone, not the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/output_checks.h"
#include "support/bmp_file.h"

namespace kolamo::testing {
namespace {

struct Outcome {
  int exitCode = 0;
  std::string out, picture, map;
};

// A random mosaic of twelve pictures of different sizes and colours.
Outcome randomMosaic(const std::vector<std::string>& more) {
  TempDir dir;
  for (int i = 0; i < 12; ++i) {
    RgbPicture p{20 + 7 * i, 60 - 3 * i, {}};
    p.rgb.assign(size_t(p.width) * size_t(p.height) * 3, uint8_t(20 * i + 5));
    dir.write("pics/p" + std::to_string(i) + ".bmp", bmpFile(p));
  }
  std::vector<std::string> words{"mosaic",        "randomfill",    "randomsize",
                                 "outwidth=200",  "outheight=150", "minmosaicx=10",
                                 "minmosaicy=10", "map=out.map",   "outfile=out.bmp"};
  words.insert(words.end(), more.begin(), more.end());
  const ProcessResult r = runOnPictures(dir, words);
  return {r.exitCode, r.out, dir.read("out.bmp"), dir.read("out.map")};
}

TEST(Seed, TheSameSeedGivesTheSameMosaicAndAnotherSeedAnother) {
  const Outcome a = randomMosaic({"seed=7"});
  // A second later the clock would give the generator another start.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const Outcome b = randomMosaic({"seed=7"});
  const Outcome c = randomMosaic({"seed=8"});
  // The list runs out (0) or the mosaic fills up (99), the same way both times.
  ASSERT_TRUE(a.exitCode == 0 || a.exitCode == 99) << a.out;
  EXPECT_EQ(a.exitCode, b.exitCode);
  EXPECT_EQ(a.picture.substr(0, 2), "BM");
  EXPECT_EQ(a.out, b.out);
  EXPECT_TRUE(a.picture == b.picture);
  EXPECT_EQ(a.map, b.map);
  EXPECT_NE(a.map, c.map);
  EXPECT_FALSE(a.picture == c.picture);
}

TEST(Seed, TakesAWholeNumberThatFitsIn32Bits) {
  EXPECT_NE(randomMosaic({"seed=4294967295"}).exitCode, 2);
  for (const char* word : {"seed=", "seed=-1", "seed=4294967296", "seed=1x"}) {
    const Outcome o = randomMosaic({word, "YesIMeanIt"});
    EXPECT_EQ(o.exitCode, 2) << word;
    EXPECT_NE(o.out.find("## Error - seed= takes a whole number from 0 to 4294967295"),
              std::string::npos)
        << o.out;
  }
}

}  // namespace
}  // namespace kolamo::testing
