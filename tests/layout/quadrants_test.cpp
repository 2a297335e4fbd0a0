/*
 * Runs the quadrants layout on strings such as 2[12]1 and checks the rectangles handed to the
 * region filler, the part of the fill buffer that is free at each call, the console text and the
 * returned status. The rig's run stores the string in the record, builds a context and passes the
 * recorder in as the filler, so the recorded lists grow by one entry per region in the order of
 * the walk. The shuffle tests work on the string alone and replay the expected draws on a second
 * generator with the same seed. The final test covers cutting the string and summing its weights.
 */
#include "layout/quadrants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "layout/quadrant_string.h"
#include "support/fake_platform.h"
#include "tests/layout/layout_record.h"

namespace kolamo {
namespace {

// The free part of the fill buffer as a rectangle, or width -1 when the free pixels do not
// form one exact rectangle.
Rect freeArea(const FillBuffer& fill) {
  // The bounds start inverted, so the first free pixel sets all four of them.
  int32_t x0 = fill.width, y0 = fill.height, x1 = -1, y1 = -1;
  int64_t count = 0;
  for (int32_t y = 0; y < fill.height; ++y) {
    for (int32_t x = 0; x < fill.width; ++x) {
      if (fill.filled(x, y)) continue;
      ++count;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  // Without a free pixel the bounds are still inverted and would give a negative size.
  if (count == 0) return {0, 0, 0, 0};
  const Rect r{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  // The bounding box holds as many pixels as were counted only if none inside it is filled. Three
  // free pixels in an L have a 2x2 box, 4 against 3, and give width -1.
  return int64_t{r.width} * r.height == count ? r : Rect{0, 0, -1, 0};
}

// A test filler works on the whole record; the layouts take it as a region filler whose
// ending (the filler set fillerEnd) stops them.
RegionFiller regionFillerOf(LayoutRecord& k, const std::function<void(LayoutRecord&)>& fill) {
  // Holds references only; the rig's members, which it is given here, outlive the layout call.
  return [&k, &fill] {
    fill(k);
    return k.fillerEnd;
  };
}

// A quadrant run over a fake platform; the region filler records what it was handed.
struct QuadrantRig {
  FakePlatform platform;
  LayoutRecord k{platform};
  RunStatus status;  // what the layout returned
  std::vector<Rect> targets;
  std::vector<Rect> freeAreas;
  // The free area has to be measured during the call, because the buffer is filled again for the
  // next quadrant.
  std::function<void(LayoutRecord&)> recorder = [this](LayoutRecord& kk) {
    targets.push_back(kk.target);
    freeAreas.push_back(freeArea(kk.fill));
  };

  QuadrantRig(int32_t w, int32_t h) {
    k.outputWidth = w;
    k.outputHeight = h;
  }
  // Sets the string of the chosen orientation only and hands the same orientation to the layout.
  void run(const std::u16string& text, QuadrantOrientation o = QuadrantOrientation::horizontal) {
    if (o == QuadrantOrientation::horizontal) {
      k.hQuadrants = text;
    } else {
      k.vQuadrants = text;
    }
    LayoutContext ctx = layoutContext(k);
    status = layoutQuadrants(ctx, o, regionFillerOf(k, recorder));
  }
};

// The word "sub" marks quadrants that come from a bracket group.
std::string clearing(const Rect& r, bool sub) {
  return std::string("Clearing fill buffer at ") + (sub ? "sub " : "") + "(" + std::to_string(r.x) +
         "," + std::to_string(r.y) + ") for " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + "\n";
}

TEST(LayoutQuadrants, WorkedExampleInBothOrientations) {
  struct Case {
    QuadrantOrientation orientation;
    std::vector<Rect> quadrants;
  };
  // The top-level weights 2 and 1 sum to 3, so the columns are 1920 * 2 / 3 = 1280 and 640 wide.
  // The group cuts the first column across, 1080 in the ratio 1 to 2, into 360 and 720. A digit
  // with a group is not filled itself; its parts are. Vertical swaps the roles of width and
  // height.
  const std::vector<Case> cases{
      {QuadrantOrientation::horizontal,
       {{0, 0, 1280, 360}, {0, 360, 1280, 720}, {1280, 0, 640, 1080}}},
      {QuadrantOrientation::vertical, {{0, 0, 640, 720}, {640, 0, 1280, 720}, {0, 720, 1920, 360}}},
  };
  for (const Case& c : cases) {
    QuadrantRig rig(1920, 1080);
    rig.run(u"2[12]1", c.orientation);
    EXPECT_EQ(rig.targets, c.quadrants);
    EXPECT_EQ(rig.freeAreas, c.quadrants) << "each quadrant alone is free";
    EXPECT_EQ(rig.platform.out, clearing(c.quadrants[0], true) + clearing(c.quadrants[1], true) +
                                    clearing(c.quadrants[2], false));
    EXPECT_FALSE(rig.status.ending());
  }
}

TEST(LayoutQuadrants, ColumnsFromTruncatedShares) {
  struct Case {
    std::u16string text;
    int32_t width;
    std::vector<Rect> quadrants;
  };
  // Each share is truncated by itself: 1000 / 3 gives 333 three times and the last column belongs
  // to no quadrant. Reading stops at a space, so "12 34" is 12. An empty or unclosed group yields
  // no quadrant, but its digit keeps its share: in "1[]1" the second column starts at 15.
  const std::vector<Case> cases{
      {u"111", 1000, {{0, 0, 333, 50}, {333, 0, 333, 50}, {666, 0, 333, 50}}},
      {u"123", 1920, {{0, 0, 320, 50}, {320, 0, 640, 50}, {960, 0, 960, 50}}},
      {u"1", 640, {{0, 0, 640, 50}}},
      {u"12 34", 300, {{0, 0, 100, 50}, {100, 0, 200, 50}}},
      {u"2[3]", 10, {{0, 0, 10, 50}}},
      {u"21[", 30, {{0, 0, 20, 50}}},
      {u"1[]1", 30, {{15, 0, 15, 50}}},
  };
  for (const Case& c : cases) {
    QuadrantRig rig(c.width, 50);
    rig.run(c.text);
    EXPECT_EQ(rig.targets, c.quadrants) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(rig.freeAreas, c.quadrants);
    EXPECT_FALSE(rig.status.ending());
  }
}

TEST(LayoutQuadrants, OnlyTheFirst255CharactersAreRead) {
  QuadrantRig rig(2550, 20);
  // The x in place 256 would be a parse error if it were read. The last of the 255 columns starts
  // at 254 * 10 = 2540.
  rig.run(std::u16string(255, u'1') + u"x");
  ASSERT_EQ(rig.targets.size(), 255u);
  EXPECT_EQ(rig.targets.back(), (Rect{2540, 0, 10, 20}));
  EXPECT_FALSE(rig.status.ending());
}

TEST(LayoutQuadrants, EmptyStringLeavesABlackCanvasAndAFilledBuffer) {
  QuadrantRig rig(40, 30);
  // No quadrant means no call of the filler, yet the canvas and the buffer are created.
  rig.run(u"");
  EXPECT_TRUE(rig.targets.empty());
  ASSERT_TRUE(rig.k.canvas.exists());
  EXPECT_EQ(rig.k.canvas.width, 40);
  EXPECT_EQ(rig.k.canvas.height, 30);
  EXPECT_TRUE(std::all_of(rig.k.canvas.pixels.data(), rig.k.canvas.pixels.data() + 40 * 30 * 3,
                          [](uint8_t b) { return b == 0; }));
  ASSERT_TRUE(rig.k.fill.exists());
  EXPECT_EQ(rig.platform.out, "");
}

TEST(LayoutQuadrants, AfterTheLastQuadrantOnlyItsMarksAreLeft) {
  QuadrantRig rig(40, 30);
  rig.recorder = [](LayoutRecord& k) { markFilled(k.fill, k.target.x, k.target.y, 2, 2); };
  rig.run(u"11");
  EXPECT_EQ(rig.k.fill.width, 40);
  int free = 0;
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) free += rig.k.fill.filled(x, y) ? 0 : 1;
  }
  // The second quadrant is 20x30 and loses its 2x2 mark. The first is filled again when its turn
  // is over, so its unused pixels, such as 0,29, no longer count as free.
  EXPECT_EQ(free, 20 * 30 - 4);
  EXPECT_FALSE(rig.k.fill.filled(39, 29));
  EXPECT_TRUE(rig.k.fill.filled(0, 29));
}

TEST(LayoutQuadrants, ErrorsStopTheWalkWhereTheyAreMet) {
  struct Case {
    std::u16string text;
    std::string filledFirst;  // the clearing lines of the quadrants filled before the error
    std::string message;
    int32_t code;
  };
  const std::string parse = "Error parsing quadrant string!\n";
  const std::string bad = "Bad value in quadrant string!\n";
  const std::string digits = "Error parsing quadrant string digits!\n";
  const std::string subDigits = "Error parsing quadrant substring digits!\n";
  const std::string whole = "Clearing fill buffer at (0,0) for 60x40\n";
  const std::string wholeSub = "Clearing fill buffer at sub (0,0) for 60x40\n";
  // The weights of a level are summed before its first quadrant, so "1a" fails with nothing
  // filled, while in "11[1x]" the first column is done before the group is summed. A 0 is met only
  // when the walk reaches it: "10" fills the whole area first. A bracket where a digit is due
  // gives code 5 at the top level and 6 inside a group.
  const std::vector<Case> cases{
      {u"1a", "", parse, 5},
      {u"1-1", "", parse, 5},
      {u"1[0]", "", bad, 5},
      {u"0", "", bad, 5},
      {u"10", whole, bad, 5},
      {u"1]2", whole, digits, 5},
      {u"[12]", "", digits, 5},
      {u"1[2][3]", wholeSub, digits, 5},
      {u"1[1[11]]", wholeSub, subDigits, 6},
      {u"1[1a]", "", parse, 5},
      {u"11[1x]", "Clearing fill buffer at (0,0) for 30x40\n", parse, 5},
  };
  for (const Case& c : cases) {
    QuadrantRig rig(60, 40);
    rig.run(c.text);
    const std::string what(c.text.begin(), c.text.end());
    EXPECT_EQ(rig.platform.out, c.filledFirst + c.message) << what;
    // No case gets past one quadrant before its error, so the count is 0 or 1.
    EXPECT_EQ(rig.targets.size(), c.filledFirst.empty() ? 0u : 1u) << what;
    EXPECT_EQ(rig.status, RunStatus::setExitStatus(static_cast<ExitCode>(c.code))) << what;
  }
}

TEST(LayoutQuadrants, StopsWhenThePlacementLoopEndsTheProcess) {
  QuadrantRig rig(60, 40);
  rig.recorder = [&rig](LayoutRecord& k) {
    rig.targets.push_back(k.target);
    k.fillerEnd = RunStatus::abortNow(ExitCode::aborted);
  };
  // Two columns of 30, the first cut into halves of 20. The ending comes in the first half and
  // must stop both the group and the columns after it.
  rig.run(u"1[11]1");
  EXPECT_EQ(rig.targets.size(), 1u);
  EXPECT_EQ(rig.platform.out, clearing({0, 0, 30, 20}, true));
  EXPECT_EQ(rig.status, RunStatus::abortNow(ExitCode::aborted));
}

// The draws are the oracle: a two-digit string swaps on every pass whose two positions differ.
TEST(ShuffleQuadrants, TwoDigitsSwapOnEveryPassWithDistinctPositions) {
  for (uint32_t seed = 0; seed < 50; ++seed) {
    Random random, draws;
    random.seed(seed);
    draws.seed(seed);
    bool swapped = false;
    // One pass per character with two draws each, made even when the positions are equal. Two
    // swaps cancel out, hence the toggle.
    for (int pass = 0; pass < 2; ++pass) {
      const int a = draws.next() % 2;
      const int b = draws.next() % 2;
      if (a != b) swapped = !swapped;
    }
    Text text = u"12";
    shuffleQuadrants(text, random);
    EXPECT_EQ(text, swapped ? u"21" : u"12") << seed;
    EXPECT_EQ(random.state(), draws.state());
  }
}

// Inside "1[23]" only positions 2 and 3 can trade places: 0 is a top-level digit and every
// other position holds a bracket.
TEST(ShuffleQuadrants, DigitsInsideAGroupSwapOnlyAmongThemselves) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    Random random, draws;
    random.seed(seed);
    draws.seed(seed);
    bool swapped = false;
    // The five passes draw from the whole string, brackets included, and a pass that cannot swap
    // still uses up its two draws.
    for (int pass = 0; pass < 5; ++pass) {
      const int a = draws.next() % 5;
      const int b = draws.next() % 5;
      if (std::min(a, b) == 2 && std::max(a, b) == 3) swapped = !swapped;
    }
    Text text = u"1[23]";
    shuffleQuadrants(text, random);
    EXPECT_EQ(text, swapped ? u"1[32]" : u"1[23]") << seed;
    EXPECT_EQ(random.state(), draws.state());
  }
}

TEST(ShuffleQuadrants, GroupsTravelWithTheirDigit) {
  // The six orders of the units 1, 2[11] and 3; any other result would have torn the group from
  // its digit.
  const std::set<Text> orders{u"12[11]3", u"132[11]", u"2[11]13",
                              u"2[11]31", u"312[11]", u"32[11]1"};
  std::set<Text> seen;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    Random random;
    random.seed(seed);
    Text text = u"12[11]3";
    shuffleQuadrants(text, random);
    EXPECT_TRUE(orders.count(text)) << std::string(text.begin(), text.end());
    seen.insert(text);
    Random again;
    again.seed(seed);
    Text repeat = u"12[11]3";
    shuffleQuadrants(repeat, again);
    EXPECT_EQ(repeat, text) << "same seed, same order";
  }
  // Four of the six orders are enough to show that the units really move.
  EXPECT_GE(seen.size(), 4u);
}

TEST(ShuffleQuadrants, EmptyStringDrawsNothing) {
  Random random;
  random.seed(9);
  Text text;
  shuffleQuadrants(text, random);
  // With length 0 there is no position to draw, so the seed must still be the state.
  EXPECT_EQ(random.state(), 9u);
}

TEST(LayoutQuadrants, RandomQuadsKeepsTheSizesAndMovesThePositions) {
  // A multiset, because the two halves of the group have the same size, 200x50, and both must be
  // counted.
  std::multiset<std::pair<int32_t, int32_t>> plainSizes;
  {
    QuadrantRig rig(600, 100);
    rig.run(u"12[11]3");
    for (const Rect& r : rig.targets) plainSizes.insert({r.width, r.height});
  }
  std::set<std::vector<int32_t>> layouts;
  for (uint32_t seed = 1; seed < 40; ++seed) {
    QuadrantRig rig(600, 100);
    rig.k.randomQuads = true;
    rig.k.random.seed(seed);
    rig.run(u"12[11]3");
    std::multiset<std::pair<int32_t, int32_t>> sizes;
    for (const Rect& r : rig.targets) sizes.insert({r.width, r.height});
    EXPECT_EQ(sizes, plainSizes);
    EXPECT_EQ(rig.freeAreas, rig.targets);
    std::vector<int32_t> corners;
    // The corners in walk order identify a layout, as the sizes alone stay the same for each seed.
    for (const Rect& r : rig.targets) corners.insert(corners.end(), {r.x, r.y});
    layouts.insert(corners);
  }
  EXPECT_GE(layouts.size(), 3u);
}

// A generator seed under which the shuffle turns `from` into `to`.
uint32_t seedShuffling(const Text& from, const Text& to) {
  // Finding the seed by trial works for a layout run only as long as the layout draws nothing
  // before it shuffles.
  for (uint32_t seed = 0; seed < 100000; ++seed) {
    Random random;
    random.seed(seed);
    Text text = from;
    shuffleQuadrants(text, random);
    if (text == to) return seed;
  }
  // Not a fatal assertion, since those cannot be used in a function that returns a value.
  ADD_FAILURE() << "no seed shuffles to the order wanted";
  return 0;
}

// Around stray brackets the shuffle can move a weight before the first "]" that the top-level
// sum never counted, even when that sum is 0: its band is kept to the area that is left.
TEST(LayoutQuadrants, ShuffledWeightsTheSumNeverSawStayInsideTheArea) {
  struct Case {
    Text text, shuffled;
    int32_t width;
    std::vector<Rect> quadrants;
  };
  const int32_t huge = 1000000000;
  // The sum comes from the order before the shuffle and ends at the first "]". For "111]]9" it is
  // 3; after the shuffle 9 stands second and would take 300 of 100 columns, so it gets the 67 left
  // and the third quadrant gets width 0. In the last case 9 * 1000000000 exceeds 32 bits and the
  // band must still be the whole width.
  const std::vector<Case> cases{
      {u"0]]1", u"1]]0", 100, {{0, 0, 100, 30}}},
      {u"111]]9", u"191]]1", 100, {{0, 0, 33, 30}, {33, 0, 67, 30}, {100, 0, 0, 30}}},
      {u"1]]9", u"9]]1", huge, {{0, 0, huge, 30}}},
  };
  for (const Case& c : cases) {
    QuadrantRig rig(c.width, 30);
    // The canvas and the buffer already exist, so a huge area needs no memory of its size.
    ASSERT_TRUE(createCanvas(rig.k.canvas, 100, 30));
    ASSERT_TRUE(createFillBuffer(rig.k.fill, 100, 30));
    rig.k.randomQuads = true;
    rig.k.random.seed(seedShuffling(c.text, c.shuffled));
    rig.run(c.text);
    const std::string what(c.text.begin(), c.text.end());
    EXPECT_EQ(rig.targets, c.quadrants) << what;
    // The stray "]" ends the walk with an error, after the quadrants before it have been filled.
    EXPECT_EQ(rig.status, RunStatus::setExitStatus(ExitCode::badQuadrantString)) << what;
    EXPECT_TRUE(rig.platform.out.ends_with("Error parsing quadrant string digits!\n")) << what;
  }
}

TEST(QuadrantString, CutAndWeightSums) {
  EXPECT_EQ(cutQuadrantString(u"12 34"), u"12");
  EXPECT_EQ(cutQuadrantString(std::u16string(300, u'2')), std::u16string(255, u'2'));
  // The 3 is character 255, so the length limit and the space cut at the same place.
  EXPECT_EQ(cutQuadrantString(std::u16string(254, u'2') + u"3 4"),
            std::u16string(254, u'2') + u"3");
  EXPECT_EQ(quadrantWeightSum(u"2[12]1", 0), 3);
  // Index 2 is the first character inside the group; the sum from there ends at the group's
  // closing bracket.
  EXPECT_EQ(quadrantWeightSum(u"2[12]1", 2), 3);
  EXPECT_EQ(quadrantWeightSum(u"1[1[11]]", 2), 1);
  EXPECT_EQ(quadrantWeightSum(u"12]9", 0), 3);
  EXPECT_EQ(quadrantWeightSum(u"1[", 0), 1);
  EXPECT_EQ(quadrantWeightSum(u"", 0), 0);
  // A bad character gives no value, which keeps it apart from the sum 0 of an empty string.
  EXPECT_EQ(quadrantWeightSum(u"1x", 0), std::nullopt);
  EXPECT_EQ(quadrantWeightSum(u"1[x]2", 0), 3) << "groups are skipped unread";
}

}  // namespace
}  // namespace kolamo
