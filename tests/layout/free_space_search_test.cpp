#include "layout/free_space_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "free_space_reference.h"
#include "support/fake_platform.h"

namespace kolamo {
namespace {

// What one search needs and leaves behind: the console text, the generator and errorCode.
struct SearchRig {
  FakePlatform platform;
  Console console{platform};
  Random random;
  int32_t errorCode = 0;
  // ctx refers to the members above it, so they must be declared first, and a write to
  // ctx.errorCode shows up in errorCode.
  FreeSpaceContext ctx{console, random, errorCode};
};

FillBuffer bufferOf(int32_t w, int32_t h) {
  FillBuffer fill;
  EXPECT_TRUE(createFillBuffer(fill, w, h));
  return fill;
}

TEST(FindFreeRect, FirstSearchCreatesTheBufferAndOffersTheWholeArea) {
  SearchRig rig;
  FillBuffer fill;
  TargetRect target{5, 5, 5, 5};
  EXPECT_EQ(findFreeRect(fill, 640, 480, target, 160, 120, {}, rig.ctx), 1);
  EXPECT_TRUE(fill.exists());
  EXPECT_EQ(fill.width, 640);
  EXPECT_EQ(fill.height, 480);
  EXPECT_EQ(target, (TargetRect{0, 0, 640, 480}));
  EXPECT_EQ(rig.platform.out, "");
  EXPECT_EQ(rig.errorCode, 0);
}

TEST(FindFreeRect, BufferThatCannotBeCreatedGivesZeroAndStaysAbsent) {
  SearchRig rig;
  FillBuffer fill;
  TargetRect target{1, 2, 3, 4};
  // Width 0 makes creation fail. The result is 0 as for a full buffer, but here there is no
  // message and errorCode stays 0, unlike the 99 of a search that found nothing.
  EXPECT_EQ(findFreeRect(fill, 0, 480, target, 0, 0, {}, rig.ctx), 0);
  EXPECT_FALSE(fill.exists());
  EXPECT_EQ(target, (TargetRect{1, 2, 3, 4}));
  EXPECT_EQ(rig.platform.out, "");
  EXPECT_EQ(rig.errorCode, 0);
}

TEST(FindFreeRect, WorkedExampleLargestAndFirst) {
  for (const bool first : {false, true}) {
    SearchRig rig;
    FillBuffer fill = bufferOf(1000, 600);
    // The mark leaves an L shape. From (400,0) the column is free down to row 599, giving 600x600;
    // from (0,300) the mark stops the way up, giving 1000x300. The largest rule compares (600 +
    // 600) / 2 = 600 with (1000 + 300) / 2 = 650, so the second wins although its area is smaller.
    markFilled(fill, 0, 0, 400, 300);
    TargetRect target;
    EXPECT_EQ(findFreeRect(fill, 1000, 600, target, 160, 120, {.firstFill = first}, rig.ctx), 2);
    EXPECT_EQ(rig.platform.out, std::string("--- found rect (0): 400,0 600x600\n"
                                            "--- found rect (1): 0,300 1000x300\n"
                                            "*** Total 2 rects, selected #") +
                                    (first ? "0" : "1") + "\n");
    EXPECT_EQ(target, (first ? TargetRect{400, 0, 600, 600} : TargetRect{0, 300, 1000, 300}));
  }
}

TEST(FindFreeRect, EnclosedFreeAreaIsTheOneCandidateAndMinimumsAreInclusive) {
  struct Case {
    int32_t minW, minH;
    bool noScale;
    int32_t result;
    std::string out;
  };
  // A rectangle exactly at the minimum is accepted; a minimum one pixel larger in either direction
  // refuses it. The refusal reads as filled space with 0, or as no appropriate space with -1 when
  // noScale is set.
  const std::vector<Case> cases{
      {0, 0, false, 1, "--- found rect (0): 10,5 20x15\n*** Total 1 rects, selected #0\n"},
      {20, 15, false, 1, "--- found rect (0): 10,5 20x15\n*** Total 1 rects, selected #0\n"},
      {21, 15, false, 0, "*** All available space filled\n"},
      {20, 16, true, -1, "*** No appropriate space found\n"},
  };
  for (const Case& c : cases) {
    SearchRig rig;
    FillBuffer fill = bufferOf(50, 40);
    restrictToRect(fill, 10, 5, 20, 15);
    TargetRect target{7, 7, 7, 7};
    EXPECT_EQ(findFreeRect(fill, 50, 40, target, c.minW, c.minH, {.noScale = c.noScale}, rig.ctx),
              c.result);
    EXPECT_EQ(rig.platform.out, c.out);
    EXPECT_EQ(target, (c.result > 0 ? TargetRect{10, 5, 20, 15} : TargetRect{7, 7, 7, 7}));
    EXPECT_EQ(rig.errorCode, c.result > 0 ? 0 : 99);
  }
}

TEST(FindFreeRect, EverythingFilledOverwritesAnEarlierErrorCode) {
  SearchRig rig;
  rig.errorCode = 20;
  FillBuffer fill = bufferOf(30, 20);
  markFilled(fill, 0, 0, 30, 20);
  TargetRect target{1, 1, 1, 1};
  // noScale gives -1 only when a free rectangle was too small; with no free pixel at all the
  // result stays 0.
  EXPECT_EQ(findFreeRect(fill, 30, 20, target, 0, 0, {.noScale = true}, rig.ctx), 0);
  EXPECT_EQ(rig.platform.out, "*** All available space filled\n");
  EXPECT_EQ(rig.errorCode, 99);
  EXPECT_EQ(target, (TargetRect{1, 1, 1, 1}));
}

// Row 0 holds 150 single free pixels, row 2 is all free but lies beyond the cap.
TEST(FindFreeRect, ScanEndsAtOnceAt128CandidatesEvenMidRow) {
  SearchRig rig;
  FillBuffer fill = bufferOf(300, 3);
  for (int32_t x = 1; x < 300; x += 2) markFilled(fill, x, 0, 1, 1);
  markFilled(fill, 0, 1, 300, 1);
  TargetRect target;
  EXPECT_EQ(findFreeRect(fill, 300, 3, target, 0, 0, {}, rig.ctx), 128);
  // Free pixels sit at even columns, so candidate 127 is at 2 * 127 = 254 and the next would be at
  // 256. All have equal size, so the largest rule stays at #0.
  EXPECT_NE(rig.platform.out.find("--- found rect (127): 254,0 1x1\n"
                                  "*** Total 128 rects, selected #0\n"),
            std::string::npos);
  EXPECT_EQ(rig.platform.out.find("256,0"), std::string::npos);
  EXPECT_EQ(rig.platform.out.find(",2 "), std::string::npos);
  EXPECT_EQ(target, (TargetRect{0, 0, 1, 1}));
}

TEST(FindFreeRect, LargestRuleKeepsTheEarlierOnATie) {
  SearchRig rig;
  FillBuffer fill = bufferOf(700, 300);
  // The walls leave columns 0 to 299 and 301 to 601. Their half sums are 600 / 2 and 601 / 2, both
  // 300 in integers, so the wider second one does not win.
  markFilled(fill, 300, 0, 1, 300);
  markFilled(fill, 602, 0, 98, 300);
  TargetRect target;
  EXPECT_EQ(findFreeRect(fill, 700, 300, target, 160, 120, {}, rig.ctx), 2);
  EXPECT_EQ(rig.platform.out,
            "--- found rect (0): 0,0 300x300\n--- found rect (1): 301,0 301x300\n"
            "*** Total 2 rects, selected #0\n");
  EXPECT_EQ(target, (TargetRect{0, 0, 300, 300}));
}

TEST(FindFreeRect, RandomFillWinsOverFirstFillWithOneDraw) {
  for (uint32_t seed : {1u, 7u, 12345u, 999u}) {
    SearchRig rig;
    rig.random.seed(seed);
    Random expected;
    expected.seed(seed);
    // A twin generator with the same seed tells which of the four gaps must be chosen; equal
    // states afterwards show that one number was drawn.
    const int32_t index = expected.next() % 4;
    FillBuffer fill = bufferOf(40, 10);
    for (int32_t x = 9; x < 40; x += 10) markFilled(fill, x, 0, 1, 10);
    TargetRect target;
    EXPECT_EQ(
        findFreeRect(fill, 40, 10, target, 0, 0, {.randomFill = true, .firstFill = true}, rig.ctx),
        4);
    EXPECT_EQ(target, (TargetRect{index * 10, 0, 9, 10}));
    EXPECT_EQ(rig.random.state(), expected.state());
    EXPECT_NE(rig.platform.out.find("*** Total 4 rects, selected #" + std::to_string(index)),
              std::string::npos);
  }
}

TEST(FindFreeRect, OnlyRandomFillDrawsFromTheGenerator) {
  SearchRig rig;
  rig.random.seed(42);
  FillBuffer fill = bufferOf(40, 10);
  markFilled(fill, 20, 0, 1, 10);
  TargetRect target;
  EXPECT_EQ(findFreeRect(fill, 40, 10, target, 0, 0, {.firstFill = true}, rig.ctx), 2);
  EXPECT_EQ(findFreeRect(fill, 40, 10, target, 0, 0, {}, rig.ctx), 2);
  EXPECT_EQ(rig.random.state(), 42u);
}

// One comparison of the indexed search with the plain one on the same buffer and state.
void expectSameAsReference(FillBuffer& fill, int32_t minW, int32_t minH,
                           const FreeSpaceOptions& options, uint32_t seed,
                           const std::string& what) {
  SearchRig fast, plain;
  fast.random.seed(seed);
  plain.random.seed(seed);
  // Both start from 7, so an errorCode left alone can be told from one set to 0 or 99.
  fast.errorCode = plain.errorCode = 7;
  TargetRect fastTarget{-1, -2, -3, -4}, plainTarget{-1, -2, -3, -4};
  const int32_t a =
      findFreeRect(fill, fill.width, fill.height, fastTarget, minW, minH, options, fast.ctx);
  const int32_t b = testing::referenceFindFreeRect(fill.bytes.data(), fill.width, fill.height,
                                                   plainTarget, minW, minH, options, plain.ctx);
  ASSERT_EQ(a, b) << what;
  ASSERT_EQ(fastTarget, plainTarget) << what;
  ASSERT_EQ(fast.platform.out, plain.platform.out) << what;
  ASSERT_EQ(fast.errorCode, plain.errorCode) << what;
  ASSERT_EQ(fast.random.state(), plain.random.state()) << what;
}

// Bits 0, 1 and 2 of variant switch randomFill, firstFill and noScale, so 0 to 7 covers all
// combinations; 5 is random fill with noScale.
FreeSpaceOptions optionsFor(int variant) {
  return {.randomFill = (variant & 1) != 0,
          .firstFill = (variant & 2) != 0,
          .noScale = (variant & 4) != 0};
}

// Random rectangles and random noise over buffers of many shapes, each searched with several
// minimums and every option combination.
TEST(FindFreeRect, SameAsPlainScanOnRandomPatterns) {
  std::mt19937 gen(20240611);
  auto uniform = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(gen);
  };
  for (int round = 0; round < 250; ++round) {
    const int32_t w = uniform(1, round % 10 == 0 ? 200 : 70);
    const int32_t h = uniform(1, round % 10 == 5 ? 200 : 70);
    FillBuffer fill = bufferOf(w, h);
    const int kind = round % 4;
    // A start above 0 together with the full w and h runs past the edges, so this also depends on
    // clipping.
    if (kind == 3) restrictToRect(fill, uniform(0, w - 1), uniform(0, h - 1), w, h);
    if (kind == 0 || kind == 2 || kind == 3) {
      const int rects = uniform(0, 40);
      for (int i = 0; i < rects; ++i) {
        markFilled(fill, uniform(0, w - 1), uniform(0, h - 1), uniform(1, w / 2 + 1),
                   uniform(1, h / 2 + 1));
      }
    }
    if (kind == 1 || kind == 2) {
      const int permille = uniform(0, 700);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          if (uniform(0, 999) < permille) markFilled(fill, x, y, 1, 1);
        }
      }
    }
    // The last pair is wider than the buffer, so no rectangle fits and the failure paths are
    // compared too.
    const int32_t mins[][2] = {{0, 0}, {1, 1}, {2, 3}, {uniform(1, w), uniform(1, h)}, {w + 1, 1}};
    for (const auto& m : mins) {
      for (int variant = 0; variant < 8; ++variant) {
        expectSameAsReference(fill, m[0], m[1], optionsFor(variant), static_cast<uint32_t>(gen()),
                              "round " + std::to_string(round) + " min " + std::to_string(m[0]) +
                                  "x" + std::to_string(m[1]) + " variant " +
                                  std::to_string(variant));
      }
    }
  }
}

// A mosaic built step by step: each search is followed by a mark inside its target, so memos
// of earlier searches must never leak into later ones.
TEST(FindFreeRect, SameAsPlainScanWhilePacking) {
  std::mt19937 gen(77);
  auto uniform = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(gen);
  };
  for (int round = 0; round < 30; ++round) {
    const int32_t w = uniform(20, 160);
    const int32_t h = uniform(20, 160);
    FillBuffer fill = bufferOf(w, h);
    const int variant = round % 8;
    const bool noScale = (variant & 4) != 0;
    for (int step = 0; step < 200; ++step) {
      const int32_t spriteW = uniform(1, 16);
      const int32_t spriteH = uniform(1, 16);
      const int32_t minW = noScale ? spriteW : 4;
      const int32_t minH = noScale ? spriteH : 3;
      const std::string what = "round " + std::to_string(round) + " step " + std::to_string(step);
      expectSameAsReference(fill, minW, minH, optionsFor(variant), 5, what);
      SearchRig rig;
      rig.random.seed(5);
      TargetRect t{0, 0, 0, 0};
      // Seed 5 is the one used in the comparison just above, so this search picks the target
      // already checked there.
      const int32_t r = findFreeRect(fill, w, h, t, minW, minH, optionsFor(variant), rig.ctx);
      // At 0 no later step can find room: with noScale no free pixel is left, otherwise the
      // minimum is 4x3 at every step. At -1 a smaller sprite may still fit, so the loop goes on.
      if (r == 0) break;
      if (r < 0) continue;
      // Up to two extra columns let some marks spill out of the target, over a neighbour or the
      // buffer edge.
      markFilled(fill, t.x, t.y, std::min(spriteW, t.width) + uniform(0, 2),
                 std::min(spriteH, t.height));
    }
  }
}

// Two searches side by side over one buffer for a whole sequence: the indexed one, whose known
// runs carry over from search to search, and the plain scan, each with its own console and
// generator, compared after every search.
struct SideBySide {
  FillBuffer& fill;
  SearchRig fast, plain;
  std::string what;

  SideBySide(FillBuffer& f, uint32_t seed) : fill(f) {
    fast.random.seed(seed);
    plain.random.seed(seed);
  }
  // Searches with both and checks that they agree; returns the result and the target.
  int32_t search(int32_t minW, int32_t minH, const FreeSpaceOptions& options, TargetRect& target) {
    fast.platform.out.clear();
    plain.platform.out.clear();
    TargetRect plainTarget = target;
    const int32_t a =
        findFreeRect(fill, fill.width, fill.height, target, minW, minH, options, fast.ctx);
    const int32_t b = testing::referenceFindFreeRect(fill.bytes.data(), fill.width, fill.height,
                                                     plainTarget, minW, minH, options, plain.ctx);
    EXPECT_EQ(a, b) << what;
    EXPECT_EQ(target, plainTarget) << what;
    EXPECT_EQ(fast.platform.out, plain.platform.out) << what;
    EXPECT_EQ(fast.errorCode, plain.errorCode) << what;
    EXPECT_EQ(fast.random.state(), plain.random.state()) << what;
    return a;
  }
  // A draw from both generators, as the placement loop makes one after the search.
  int32_t draw() {
    plain.random.next();
    return fast.random.next();
  }
};

// Long sequences as the placement loop makes them, in buffers of many widths: search with the
// largest, first or random choice, with fixed minimums or noscale's (the sprite's own size,
// with its -1), narrow the target by randomsize's draws, mark part of it; now and then marks
// of its own, a burst of more marks than the known runs are checked against, a search repeated
// without a mark, or a restriction that frees space again.
TEST(FindFreeRect, SameAsPlainScanOverLongSequencesOfMarksAndSearches) {
  std::mt19937 gen(31337);
  auto uniform = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(gen);
  };
  int searches = 0;
  std::map<int32_t, int> results;  // how often each result came, so every kind is known to occur
  for (int round = 0; round < 48 && !HasFailure(); ++round) {
    const int32_t w = round % 6 == 0 ? uniform(1, 8) : uniform(20, round % 3 == 0 ? 300 : 140);
    const int32_t h = round % 6 == 3 ? uniform(1, 8) : uniform(20, round % 4 == 0 ? 260 : 120);
    FillBuffer fill = bufferOf(w, h);
    const int variant = round % 8;
    const FreeSpaceOptions options = optionsFor(variant);
    const bool randomSize = (round / 8) % 2 == 1;
    const int32_t fixedMin = (round / 16) % 3;  // minimums 0x0, 4x3 or 1x1
    SideBySide both(fill, static_cast<uint32_t>(gen()));
    for (int step = 0; step < 400 && !HasFailure(); ++step) {
      both.what = "round " + std::to_string(round) + " step " + std::to_string(step);
      const int action = uniform(0, 99);
      if (action < 6) {
        markFilled(fill, uniform(0, w - 1), uniform(0, h - 1), uniform(1, w / 3 + 1),
                   uniform(1, h / 3 + 1));
        continue;
      }
      if (action == 6) {
        for (int i = 0; i < kMarkLogSize + uniform(0, 40); ++i) {
          markFilled(fill, uniform(0, w - 1), uniform(0, h - 1), 1, 1);
        }
        continue;
      }
      if (action == 7) {
        restrictToRect(fill, uniform(-2, w - 1), uniform(-2, h - 1), uniform(1, w + 2),
                       uniform(1, h + 2));
        continue;
      }
      const int32_t spriteW = uniform(1, std::max(1, w / 4));
      const int32_t spriteH = uniform(1, std::max(1, h / 4));
      const int32_t minW = options.noScale ? spriteW : (fixedMin == 1 ? 4 : fixedMin / 2);
      const int32_t minH = options.noScale ? spriteH : (fixedMin == 1 ? 3 : fixedMin / 2);
      TargetRect t{-1, -1, 0, 0};
      const int32_t r = both.search(minW, minH, options, t);
      ++searches;
      ++results[std::clamp(r, -1, 2) + (r == kMaxFreeRects ? 1 : 0)];
      if (action < 12) continue;  // searched again before the next mark
      if (r == 0) {
        restrictToRect(fill, uniform(0, w - 1), uniform(0, h - 1), w, h);
        continue;
      }
      if (r < 0) continue;  // the picture is rejected, nothing is marked
      if (randomSize && t.width > minW) t.width = both.draw() % (t.width - minW) + minW;
      if (randomSize && t.height > minH) t.height = both.draw() % (t.height - minH) + minH;
      markFilled(fill, t.x, t.y, std::min(spriteW, t.width) + uniform(0, 1),
                 std::min(spriteH, t.height));
    }
  }
  EXPECT_GT(searches, 10000);
  // -1 (noscale, too small), 0 (full), 1 and more, and the cap of 128 all came up.
  for (const int32_t kind : {-1, 0, 1, 2, 3}) EXPECT_GT(results[kind], 20) << kind;
}

// Rows wider than 4096 columns, whose differing words need more than one summary word, packed
// with thin and flat pieces so that rows differ in many places, inside and outside the spans
// the walk jumps over.
TEST(FindFreeRect, SameAsPlainScanOnRowsOfManyWords) {
  std::mt19937 gen(4242);
  auto uniform = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(gen);
  };
  for (const int32_t w : {4097, 4160, 5000}) {
    FillBuffer fill = bufferOf(w, 24);
    SideBySide both(fill, 11);
    for (int step = 0; step < 60 && !HasFailure(); ++step) {
      both.what = "width " + std::to_string(w) + " step " + std::to_string(step);
      for (int i = 0; i < 8; ++i) {
        markFilled(fill, uniform(0, w - 1), uniform(0, 23), uniform(1, 300), uniform(1, 3));
      }
      TargetRect t;
      const int32_t r = both.search(uniform(0, 40), uniform(0, 4), optionsFor(step % 8), t);
      if (r == 0) break;
    }
  }
}

// A wall splits the buffer; the known runs of the right half are confirmed by one search. Then
// one pixel of the right half is marked, and more marks than the log holds go to the left half:
// the right half's runs can no longer be checked against every mark since, so they are walked
// again.
TEST(FindFreeRect, KnownRunsOlderThanTheMarkLogAreWalkedAgain) {
  FillBuffer fill = bufferOf(200, 100);
  markFilled(fill, 100, 0, 1, 100);
  SideBySide both(fill, 3);
  TargetRect t;
  ASSERT_EQ(both.search(0, 0, {}, t), 2);
  markFilled(fill, 150, 90, 1, 1);
  for (int i = 0; i < kMarkLogSize; ++i) markFilled(fill, i % 50, 0, 1, 1);
  EXPECT_GT(both.search(0, 0, {}, t), 2);
  EXPECT_NE(both.fast.platform.out.find("--- found rect"), std::string::npos);
}

// Space freed by restrictToRect after the runs were known: the wider candidates are found.
TEST(FindFreeRect, RestrictionAfterASearchOffersTheFreedSpace) {
  FillBuffer fill = bufferOf(120, 80);
  markFilled(fill, 0, 0, 60, 40);
  markFilled(fill, 90, 50, 10, 10);
  SideBySide both(fill, 9);
  TargetRect t;
  both.search(10, 10, {}, t);
  restrictToRect(fill, 0, 0, 120, 80);
  EXPECT_EQ(both.search(10, 10, {}, t), 1);
  EXPECT_EQ(t, (TargetRect{0, 0, 120, 80}));
}

}  // namespace
}  // namespace kolamo
