/*
 * Runs placePictures over small generated pictures on a fake platform and compares the printed
 * text, map lines, counters, used marks, generator state and canvas pixels with expected values. A
 * test builds a Loop, fills its picture list, whose order gives the entry indexes, sets options,
 * and passes the status from placePictures to keepEnd, after which k.ending() and k.end can be
 * read. Many tests list files that do not exist: each attempt then prints its choice and fails, so
 * the order of choices shows without any drawing. Random choices are predicted from a copy of the
 * generator taken before the run. The last tests compare runs on one and several threads, compare
 * predicted with real choices, and run twice on one record to see what carries over.
 */
#include "placement/place_pictures.h"

#include <gtest/gtest.h>

#include <functional>

#include "placement/choice_rules.h"
#include "placement/decode_ahead.h"
#include "support/bmp_file.h"
#include "support/fake_platform.h"
#include "support/run_process.h"
#include "tests/placement/placement_record.h"

namespace kolamo {
namespace {

using testing::TempDir;

struct Rgb {
  uint8_t r, g, b;
};
using PixelFn = std::function<Rgb(uint32_t x, uint32_t y)>;

// A 24-bit BMP with its image size and a resolution of 72 dpi filled in, as editors write it.
std::string bmp(uint32_t w, uint32_t h, const PixelFn& pixel) {
  testing::RgbPicture picture{int32_t(w), int32_t(h), {}};
  // Rows go in from y = 0 and each runs left to right, so pixel (x, y) starts at byte 3 * (y * w +
  // x) of picture.rgb.
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const Rgb c = pixel(x, y);
      picture.rgb.insert(picture.rgb.end(), {c.r, c.g, c.b});
    }
  }
  // 72 dots per inch divided by 0.0254 metres per inch is 2834.6, rounded here to 2835.
  return testing::bmpFile(picture, {.imageSize = true, .pixelsPerMetre = 2835});
}

// Gives the same bytes for the same size and seed, which is how tests make identical pictures;
// another seed changes the red of every pixel. The casts wrap at 256. With seed 5, pixel (1, 0) is
// red 37 + 5 = 42, green 15 and blue 1 ^ 0 ^ 5 = 4.
std::string patterned(uint32_t w, uint32_t h, uint8_t seed) {
  return bmp(w, h, [seed](uint32_t x, uint32_t y) {
    return Rgb{uint8_t(x * 37 + y * 11 + seed), uint8_t(y * 53 + seed * 3), uint8_t(x ^ y ^ seed)};
  });
}

std::string solidBmp(uint32_t w, uint32_t h, Rgb c) {
  return bmp(w, h, [c](uint32_t, uint32_t) { return c; });
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search goes on one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The entry indexes in the order the "Chose #" lines name them.
std::vector<int> chosen(const std::string& out) {
  std::vector<int> indexes;
  for (size_t at = out.find("Chose #"); at != std::string::npos; at = out.find("Chose #", at + 1)) {
    // "Chose #" is 7 characters long, and stoi stops at the colon after the number, so "Chose #12:
    // x" gives 12. It throws if no number follows.
    indexes.push_back(std::stoi(out.substr(at + 7)));
  }
  return indexes;
}

// The state one test works on. `platform` must be declared before `k`, because members are built
// in declaration order and the record takes the platform in its initializer.
struct Loop {
  FakePlatform platform;
  PlacementRecord k{platform};
  TempDir dir;

  // The target region covers the whole output, and the fixed seed makes each run repeatable. Tests
  // that need other values change them after construction.
  Loop(int32_t w = 64, int32_t h = 48) {
    k.settings.outputWidth = w;
    k.settings.outputHeight = h;
    k.target = {0, 0, w, h};
    k.random.seed(12345);
  }
  std::string path(const std::string& name) const { return dir.file(name); }
  // An entry whose file does not exist: every attempt on it fails to open.
  void addMissing(const std::string& name) { k.pictures.add(textFromOsBytes(path(name))); }
  // The entry's index is the number of entries added before it, counting those from addMissing and
  // direct pictures.add calls as well. Expected indexes in the tests depend on this order.
  void add(const std::string& name, const std::string& bytes) {
    dir.write(name, bytes);
    k.pictures.add(textFromOsBytes(path(name)));
  }
  // A reference to the platform's own buffer, not a copy: text printed later shows through it, and
  // clearing platform.out between runs empties it.
  const std::string& out() const { return platform.out; }
  std::string chose(int index, const std::string& name) const {
    return "Chose #" + std::to_string(index) + ": " + path(name) + "\n";
  }
  // Without a map path no lines are collected, so tests that check map() call this before the run.
  // The lines are then read from the record's mapLines, not from the file written here.
  void useMap() {
    k.settings.mapPath = textFromOsBytes(path("sheet.map"));
    dir.write("sheet.map", "");
  }
  std::string map() const { return k.mapLines; }
};

// Predicts the random start index from a copy of the generator.
int32_t randomIndex(Random& r, int32_t count) {
  // The two draws stand in separate statements because the order matters: the first becomes the
  // high half. With draws 1 and 2 and a count of 7, (1 << 16) | 2 is 65538, and 65538 % 7 is 4.
  // The unsigned arithmetic keeps the index from going negative. `count` must not be 0. The
  // generator is taken by reference, so successive calls predict successive choices.
  const auto r1 = static_cast<uint32_t>(r.next());
  const auto r2 = static_cast<uint32_t>(r.next());
  return static_cast<int32_t>(((r1 << 16) | r2) % static_cast<uint32_t>(count));
}

TEST(PlacementLoop, APictureAloneInItsRegionIsTheOnlyOneRead) {
  for (bool mosaic : {false, true}) {
    Loop t(200, 150);
    t.k.workers.start(4);
    // Six files are listed although a single picture needs one, so any reading ahead by the four
    // workers would push inputsOpened above 1.
    for (int i = 0; i < 6; ++i)
      t.add("p" + std::to_string(i) + ".bmp", patterned(40, 30, uint8_t(i)));
    // Together these two options make entry 0 the first choice, so the expected index needs no
    // prediction.
    t.k.settings.firstFile = true;
    t.k.settings.sequential = true;
    t.k.settings.mosaic = mosaic;
    t.k.settings.minMosaicWidth = t.k.settings.minMosaicHeight = 10;
    keepEnd(t.k, placePictures(t.k));
    // A single picture reads its own file only; a mosaic reads the ones it places, and ahead.
    if (mosaic) {
      EXPECT_GT(t.platform.inputsOpened.load(), 1);
    } else {
      EXPECT_EQ(t.platform.inputsOpened.load(), 1) << t.out();
      EXPECT_EQ(chosen(t.out()), std::vector<int>{0});
    }
  }
}

// The error limit is tested before an entry is chosen. With a limit of 0 the generator keeps its
// state and entry 0 stays unmarked, but the mosaic is still switched off in the loop state.
TEST(PlacementLoop, MaxErrorsZeroStopsBeforeAnyChoice) {
  Loop t;
  t.addMissing("a.png");
  t.k.settings.maxErrors = 0;
  t.k.settings.mosaic = true;
  const uint32_t state = t.k.random.state();
  keepEnd(t.k, placePictures(t.k));
  EXPECT_EQ(t.out(), "Too many errors - declaring completion.\n");
  EXPECT_FALSE(t.k.loop.mosaic);
  EXPECT_EQ(t.k.random.state(), state);
  EXPECT_FALSE(t.k.pictures.isUsed(0));
}

TEST(PlacementLoop, SixFailuresThenTooManyErrors) {
  Loop t;
  // Eight entries against six allowed failures: the run reaches the error limit before the list
  // can run out, which would print a different line.
  for (int i = 0; i < 8; ++i) t.addMissing("p" + std::to_string(i) + ".png");
  t.k.settings.firstFile = true;
  t.k.settings.sequential = true;
  t.k.settings.mosaic = true;
  keepEnd(t.k, placePictures(t.k));
  std::string expected;
  for (int i = 0; i < 6; ++i) {
    expected += t.chose(i, "p" + std::to_string(i) + ".png") + "Can't open image file.\n";
  }
  expected += "Too many errors - declaring completion.\n";
  EXPECT_EQ(t.out(), expected);
  EXPECT_EQ(t.k.stats.failed, 6);
  EXPECT_EQ(t.k.stats.picturesRead, 0);
  EXPECT_FALSE(t.k.loop.mosaic);
  // A failed attempt still uses up its entry, so 0 to 5 are marked. Entry 6 is unmarked because
  // the limit was reached before a seventh choice.
  EXPECT_TRUE(t.k.pictures.isUsed(5));
  EXPECT_FALSE(t.k.pictures.isUsed(6));
}

TEST(PlacementLoop, RandomChoiceUsesTwoDrawsAndSkipsUsedEntries) {
  Loop t;
  for (int i = 0; i < 7; ++i) t.addMissing("p" + std::to_string(i) + ".png");
  t.k.settings.maxErrors = 3;
  // Copied before the run, so that it yields the same draws the loop will see. Comparing the
  // states at the end then shows that three choices took exactly six draws, with none spent on
  // skipping.
  Random predict = t.k.random;
  const int32_t first = randomIndex(predict, 7);
  int32_t second = randomIndex(predict, 7);
  int32_t third = randomIndex(predict, 7);
  // Marks taken earlier are skipped forward, wrapping at the end.
  t.k.pictures.setUsed(6, true);
  // Moves an index forward past the used ones. One step can land on a value already compared, so
  // the pass repeats until nothing moves: with used {6, 5} and i = 5, the first pass gives 6, the
  // second gives 0 and the third changes nothing. It ends because at most three of the seven
  // indexes are used.
  auto skip = [&](int32_t i, std::initializer_list<int32_t> used) {
    for (bool again = true; again;) {
      again = false;
      for (int32_t u : used) {
        if (i == u) i = (i + 1) % 7, again = true;
      }
    }
    return i;
  };
  const int32_t a = skip(first, {6});
  const int32_t b = skip(second, {6, a});
  const int32_t c = skip(third, {6, a, b});
  keepEnd(t.k, placePictures(t.k));
  EXPECT_EQ(chosen(t.out()), (std::vector<int>{a, b, c}));
  EXPECT_EQ(t.k.random.state(), predict.state());
}

TEST(PlacementLoop, SequentialStartsRandomAndWraps) {
  Loop t;
  for (int i = 0; i < 5; ++i) t.addMissing("p" + std::to_string(i) + ".png");
  t.k.settings.sequential = true;
  // The limit equals the number of entries, so each one is tried once and the whole wrapped order
  // shows. A start of 3 gives 3, 4, 0, 1, 2.
  t.k.settings.maxErrors = 5;
  Random predict = t.k.random;
  const int32_t start = randomIndex(predict, 5);
  keepEnd(t.k, placePictures(t.k));
  std::vector<int> expected;
  for (int i = 0; i < 5; ++i) expected.push_back((start + i) % 5);
  EXPECT_EQ(chosen(t.out()), expected);
}

TEST(PlacementLoop, FirstFileAloneStartsAtZeroThenRandom) {
  Loop t;
  for (int i = 0; i < 9; ++i) t.addMissing("p" + std::to_string(i) + ".png");
  t.k.settings.firstFile = true;
  t.k.settings.maxErrors = 2;
  Random predict = t.k.random;
  int32_t second = randomIndex(predict, 9);
  // The first choice is entry 0 and takes no draws, so the first predicted pair belongs to the
  // second attempt. If that pair also gives 0, the entry is already used and the search moves on
  // to 1.
  if (second == 0) second = 1;
  keepEnd(t.k, placePictures(t.k));
  EXPECT_EQ(chosen(t.out()), (std::vector<int>{0, second}));
}

TEST(PlacementLoop, EmptyPathsAreNeverChosen) {
  Loop t;
  t.k.pictures.add(u"");
  t.addMissing("only.png");
  // The first-file option points at entry 0, whose path is empty, so the choice has to move on to
  // entry 1. The empty entry costs no attempt: the one allowed error is spent on "only.png".
  t.k.settings.firstFile = true;
  t.k.settings.maxErrors = 1;
  keepEnd(t.k, placePictures(t.k));
  EXPECT_EQ(t.out(), t.chose(1, "only.png") +
                         "Can't open image file.\nToo many errors - declaring completion.\n");
}

TEST(PlacementLoop, SpacingModeStartsAtTheFirstMarkerPath) {
  Loop t;
  t.addMissing("zero.png");
  // The marker is looked for as part of the path, so "out-410.png" matches it as well and wins by
  // standing earlier in the list than "out-41.png".
  t.addMissing("out-410.png");
  t.addMissing("out-41.png");
  t.k.settings.vexaSpacing = true;
  t.k.settings.sequential = true;
  t.k.settings.maxErrors = 3;
  keepEnd(t.k, placePictures(t.k));
  // After the marked entry the mode ends and the sequential search begins again from the front: 0
  // is free, 1 is already used, so 2 follows.
  EXPECT_EQ(t.out(), "Vexa Spacing enabled - starting with out-41\n" + t.chose(1, "out-410.png") +
                         "Can't open image file.\n"
                         "Vexa Spacing complete, restarting sequential search\n" +
                         t.chose(0, "zero.png") + "Can't open image file.\n" +
                         t.chose(2, "out-41.png") +
                         "Can't open image file.\nToo many errors - declaring completion.\n");
  EXPECT_FALSE(t.k.loop.vexaSpacing);
}

TEST(PlacementLoop, SpacingModeWithoutMarkerIsSwitchedOff) {
  Loop t;
  t.addMissing("a.png");
  t.addMissing("OUT-41.png");  // the marker is case-sensitive
  t.k.settings.vexaSpacing = true;
  t.k.settings.maxErrors = 1;
  // With entry 0 marked, a random choice can end only at entry 1, whatever the draws give. The
  // expected text therefore needs no prediction.
  t.k.pictures.setUsed(0, true);
  keepEnd(t.k, placePictures(t.k));
  EXPECT_EQ(t.out(), "* Could not find out-41 -- disabling Vexa Spacing.\n" +
                         t.chose(1, "OUT-41.png") +
                         "Can't open image file.\nToo many errors - declaring completion.\n");
  EXPECT_FALSE(t.k.loop.vexaSpacing);
}

TEST(PlacementLoop, ExhaustedListOutcomes) {
  {  // mosaic, not server: stop and switch mosaic off
    // One missing file stays under the default error limit, so it is the exhausted list that ends
    // the run here.
    Loop t;
    t.addMissing("a.png");
    t.k.settings.mosaic = true;
    keepEnd(t.k, placePictures(t.k));
    EXPECT_EQ(t.out(), t.chose(0, "a.png") + "Can't open image file.\n" +
                           "No more images to choose from! Going with what we have.\n");
    EXPECT_FALSE(t.k.loop.mosaic);
  }
  {  // single picture, not server
    Loop t;
    t.addMissing("a.png");
    keepEnd(t.k, placePictures(t.k));
    EXPECT_EQ(t.out(), t.chose(0, "a.png") + "Can't open image file.\n" +
                           "Ran out of images in the list, calling it done.\n");
  }
  {  // server: marks cleared and the same entry taken again; run out again with nothing drawn
     // since, the run ends as outside server mode
    Loop t;
    t.addMissing("a.png");
    t.k.settings.serverMode = true;
    // Two attempts fail, one before and one after the restart. A limit of 3 leaves the second
    // exhaustion, not the error count, to end the run.
    t.k.settings.maxErrors = 3;
    keepEnd(t.k, placePictures(t.k));
    const std::string attempt = t.chose(0, "a.png") + "Can't open image file.\n";
    EXPECT_EQ(t.out(), attempt + "List exhausted - restarting\n" + attempt +
                           "Ran out of images in the list, calling it done.\n");
  }
}

// A server mosaic under nodupes over one picture: after the restart the picture is only ever
// found again as a copy of itself. The run ends at the second exhaustion with the one copy
// recorded, and the next run (a fresh canvas) draws it again.
TEST(PlacementLoop, AServerRunEndsWhenTheRestartedListRunsOutWithNothingDrawn) {
  // The region has room for four pictures side by side, so a copy that is not drawn was left out
  // because it matched, not for lack of space.
  Loop t(32, 8);
  t.add("a.bmp", patterned(8, 6, 5));
  t.useMap();
  Settings& s = t.k.settings;
  s.serverMode = s.mosaic = s.noDupes = true;
  s.maxScale = -1;
  // A run that never ends is stopped after many attempts, as a client would stop it.
  t.k.events.terminate = t.platform.createEvent("KOLAMO_EVENT_TERMINATE", true, false);
  int polls = 0;
  // A guard against an endless loop: after 200 polls the terminate event is signalled, the run
  // ends, and the ASSERT_FALSE on ending() below reports a failure instead of the test hanging.
  t.platform.onPoll = [&polls](FakePlatform& p) {
    if (++polls == 200) p.signal("KOLAMO_EVENT_TERMINATE");
  };
  const std::string copy = "Found duplicate image at 0,0 (8x6), not re-drawing.\n";
  const std::string line = t.path("a.bmp") + "|0|0|8|6|0|0|0|0\r\n";
  // The first run draws, restarts, finds the copy and ends. The second restarts at once, draws on
  // its empty canvas, restarts again, finds the copy and ends. That gives one and two restart
  // lines.
  for (int run = 1; run <= 2; ++run) {
    t.platform.out.clear();
    // The state of a run is reset by hand: canvas, fill buffer, target, cursor and the two flags.
    // The used marks are left alone on purpose of the check below, which expects the second run to
    // begin with a used-up list.
    t.k.canvas.release();
    t.k.fill.release();
    t.k.target = {0, 0, 32, 8};
    t.k.pictures.listCursor = -1;
    t.k.firstPictureOfRun = true;
    t.k.restartedWithoutDrawing = false;
    keepEnd(t.k, placePictures(t.k));
    ASSERT_FALSE(t.k.ending());
    const std::string out = t.out();
    EXPECT_EQ(count(out, "Draw at:"), 1u) << out;
    EXPECT_EQ(count(out, copy), 1u) << out;
    EXPECT_EQ(count(out, "No more images to choose from! Going with what we have.\n"), 1u) << out;
    // The first run's list is fresh; the second one's starts used up and restarts once more.
    EXPECT_EQ(count(out, "List exhausted - restarting\n"), size_t(run)) << out;
    const std::string end = copy + "No more images to choose from! Going with what we have.\n";
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end) << out;
    EXPECT_TRUE(t.k.loop.mosaic);
    std::string lines;
    // The printed text is cleared between runs but the map lines are not, so they add up. Each run
    // adds the same line twice, once for the drawn picture and once for its copy at the same
    // place.
    for (int i = 0; i < run; ++i) lines += line + line;
    EXPECT_EQ(t.map(), lines);
  }
  // A picture found to be a copy counts as read too: two reads and one duplicate in each of the
  // two runs.
  EXPECT_EQ(t.k.stats.picturesRead, 4);
  EXPECT_EQ(t.k.stats.duplicates, 2);
}

TEST(PlacementLoop, TerminateEventEndsTheProcessAtTheNextAttempt) {
  Loop t;
  t.addMissing("a.png");
  t.k.settings.serverMode = true;
  t.k.events.terminate = t.platform.createEvent("KOLAMO_EVENT_TERMINATE", true, false);
  t.k.settings.maxErrors = 1;
  // The event exists but is not signalled yet, so this run goes its normal way and ends at the
  // error limit without ending the process.
  keepEnd(t.k, placePictures(t.k));
  EXPECT_FALSE(t.k.ending());
  EXPECT_EQ(chosen(t.out()).size(), 1u);

  t.platform.out.clear();
  t.k.settings.maxErrors = 6;
  t.platform.signal("KOLAMO_EVENT_TERMINATE");
  keepEnd(t.k, placePictures(t.k));
  ASSERT_TRUE(t.k.ending());
  EXPECT_EQ(t.k.end, RunStatus::abortNow(ExitCode::aborted));
  // No "Chose #" line and no error line: the event is seen before an entry is chosen.
  EXPECT_EQ(t.out(), "");
}

TEST(PlacementLoop, MosaicOffClearsTheMinimumsAndNoscaleSetsThemToThePicture) {
  Loop t(40, 30);
  t.add("a.bmp", patterned(5, 4, 1));
  t.k.settings.firstFile = true;
  keepEnd(t.k, placePictures(t.k));
  // The minimums are read from k.loop, the loop's working state, and not from the settings, which
  // hold the options as given.
  EXPECT_EQ(t.k.loop.minMosaicWidth, 0);
  EXPECT_EQ(t.k.loop.minMosaicHeight, 0);
  EXPECT_EQ(t.k.stats.picturesRead, 1);
  EXPECT_TRUE(t.k.canvas.exists());

  Loop n(40, 30);
  n.add("b.bmp", patterned(7, 3, 2));
  n.k.settings.firstFile = true;
  n.k.settings.mosaic = true;
  // With maxScale at -1 pictures keep their own size, and the loop takes the minimum tile size
  // from the picture read, here 7 x 3.
  n.k.settings.maxScale = -1;
  n.k.settings.maxErrors = 1;
  keepEnd(n.k, placePictures(n.k));
  EXPECT_EQ(n.k.loop.minMosaicWidth, 7);
  EXPECT_EQ(n.k.loop.minMosaicHeight, 3);
}

// A sprite sheet in one region: identical and mirrored copies are recorded at the drawn copy.
TEST(PlacementLoop, SpriteSheetRecordsCopiesInTheMap) {
  Loop t(32, 8);
  // Red changes with the column and green with the row, and neither wraps (at most 150 and 205),
  // so no mirrored form equals the original. Otherwise a mirrored picture could be reported as a
  // plain duplicate.
  const auto pattern = [](uint32_t x, uint32_t y) {
    return Rgb{uint8_t(10 + x * 20), uint8_t(5 + y * 40), uint8_t(x * y)};
  };
  t.add("a.bmp", bmp(8, 6, pattern));
  t.add("b.bmp", bmp(8, 6, pattern));
  t.add("c.bmp", bmp(8, 6, [&](uint32_t x, uint32_t y) { return pattern(7 - x, y); }));
  t.add("d.bmp", bmp(8, 6, [&](uint32_t x, uint32_t y) { return pattern(7 - x, 5 - y); }));
  t.add("e.bmp", bmp(8, 6, [&](uint32_t x, uint32_t y) { return pattern(x, 5 - y); }));
  t.useMap();
  Settings& s = t.k.settings;
  s.mosaic = s.sequential = s.firstFile = s.noDupes = s.checkFlip = true;
  s.maxScale = -1;
  keepEnd(t.k, placePictures(t.k));
  EXPECT_NE(t.out().find("Found duplicate image at 0,0 (8x6), not re-drawing.\n"),
            std::string::npos);
  EXPECT_NE(t.out().find("Found h-flipped image at 0,0 (8x6), not re-drawing.\n"),
            std::string::npos);
  EXPECT_NE(t.out().find("Found h&v-flipped image at 0,0 (8x6), not re-drawing.\n"),
            std::string::npos);
  EXPECT_NE(t.out().find("Found v-flipped image at 0,0 (8x6), not re-drawing.\n"),
            std::string::npos);
  // Copies point at the place of the drawn picture, and the sign of the size tells the mirroring:
  // a negative width for left to right, a negative height for top to bottom, both for the two
  // together.
  EXPECT_EQ(t.map(), t.path("a.bmp") + "|0|0|8|6|0|0|0|0\r\n" + t.path("b.bmp") +
                         "|0|0|8|6|0|0|0|0\r\n" + t.path("c.bmp") + "|0|0|-8|6|0|0|0|0\r\n" +
                         t.path("d.bmp") + "|0|0|-8|-6|0|0|0|0\r\n" + t.path("e.bmp") +
                         "|0|0|8|-6|0|0|0|0\r\n");
  // All five count as read, though one was drawn. Identical and mirrored copies have separate
  // counters, and neither kind counts as failed.
  EXPECT_EQ(t.k.stats.picturesRead, 5);
  EXPECT_EQ(t.k.stats.duplicates, 1);
  EXPECT_EQ(t.k.stats.flipped, 3);
  EXPECT_EQ(t.k.stats.failed, 0);
  EXPECT_NE(t.out().find("No more images to choose from! Going with what we have.\n"),
            std::string::npos);
}

TEST(PlacementLoop, CheckflipWithoutNodupesDrawsIdenticalCopiesAgain) {
  Loop t(32, 8);
  t.add("a.bmp", patterned(8, 6, 3));
  t.add("b.bmp", patterned(8, 6, 3));
  t.useMap();
  Settings& s = t.k.settings;
  s.mosaic = s.sequential = s.firstFile = s.checkFlip = true;
  s.maxScale = -1;
  keepEnd(t.k, placePictures(t.k));
  EXPECT_EQ(t.out().find("Found"), std::string::npos);
  // The second line stands at x = 8, right of the first picture: without noDupes an identical
  // picture gets its own place, even while mirrored ones are looked for.
  EXPECT_EQ(t.map(),
            t.path("a.bmp") + "|0|0|8|6|0|0|0|0\r\n" + t.path("b.bmp") + "|8|0|8|6|0|0|0|0\r\n");
}

TEST(PlacementLoop, MandatoryChunksOnTheCopyPathReportButRecord) {
  Loop t(16, 8);
  t.add("a.bmp", patterned(8, 6, 4));
  t.add("b.bmp", patterned(8, 6, 4));
  t.useMap();
  Settings& s = t.k.settings;
  s.mosaic = s.sequential = s.firstFile = s.noDupes = s.needOffs = s.needVpag = true;
  s.maxScale = -1;
  // BMP files carry no such chunks, so the map must show zeros. If these values survived, the
  // lines would end in |3|4|1|2, since a map line gives the virtual size before the offset.
  t.k.pngOffsets = {1, 2, 3, 4, true, true};  // left over from an earlier picture
  keepEnd(t.k, placePictures(t.k));
  const std::string& out = t.out();
  const std::string found = "Found duplicate image at 0,0 (8x6), not re-drawing.\n";
  EXPECT_NE(out.find(found + "Error: Did not get mandatory vpAg chunk\n"
                             "Error: Did not get mandatory oFFs chunk\n"),
            std::string::npos)
      << out;
  // Two for the drawn picture (reported by the drawing step), two for the copy.
  EXPECT_EQ(t.k.stats.failed, 4);
  EXPECT_EQ(t.map(),
            t.path("a.bmp") + "|0|0|8|6|0|0|0|0\r\n" + t.path("b.bmp") + "|0|0|8|6|0|0|0|0\r\n");
}

// In a monitors run the atlas describes the composite, where this monitor's canvas stands at the
// monitor's offset; the map keeps canvas coordinates. Drawn pictures and copies alike.
TEST(PlacementLoop, AtlasFramesStandAtTheMonitorOffsetAndMapLinesInTheCanvas) {
  Loop t(32, 8);
  const auto pattern = [](uint32_t x, uint32_t y) {
    return Rgb{uint8_t(10 + x * 20), uint8_t(5 + y * 40), uint8_t(x * y)};
  };
  t.add("a.bmp", patterned(8, 6, 9));
  t.add("b.bmp", bmp(8, 6, pattern));
  t.add("c.bmp", bmp(8, 6, [&](uint32_t x, uint32_t y) { return pattern(7 - x, y); }));
  t.useMap();
  Settings& s = t.k.settings;
  s.mosaic = s.sequential = s.firstFile = s.noDupes = s.checkFlip = true;
  s.maxScale = -1;
  s.atlasPath = u"sheet.json";
  // Atlas positions are the canvas position plus this offset: the picture at (8, 0) gets the frame
  // (1928, -300), while its map line keeps 8|0.
  t.k.monitorOffsetX = 1920;
  t.k.monitorOffsetY = -300;
  keepEnd(t.k, placePictures(t.k));
  EXPECT_EQ(t.map(), t.path("a.bmp") + "|0|0|8|6|0|0|0|0\r\n" + t.path("b.bmp") +
                         "|8|0|8|6|0|0|0|0\r\n" + t.path("c.bmp") + "|8|0|-8|6|0|0|0|0\r\n");
  struct Frame {
    std::string path;
    Rect at;
  };
  // The mirrored copy shares the frame position of the picture it matches and keeps the negative
  // width, as in the map.
  const Frame expected[] = {{t.path("a.bmp"), {1920, -300, 8, 6}},
                            {t.path("b.bmp"), {1928, -300, 8, 6}},
                            {t.path("c.bmp"), {1928, -300, -8, 6}}};
  ASSERT_EQ(t.k.atlas.frames.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const AtlasFrame& f = t.k.atlas.frames[i];
    EXPECT_EQ(f.path, textFromOsBytes(expected[i].path)) << i;
    EXPECT_EQ((Rect{f.x, f.y, f.w, f.h}), expected[i].at) << i;
  }
}

TEST(PlacementLoop, FullRegionPutsTheEntryBack) {
  // The region is exactly one picture large. The first picture fills it, and the second is chosen
  // before the lack of room is noticed.
  Loop t(8, 6);
  t.add("a.bmp", patterned(8, 6, 5));
  t.add("b.bmp", patterned(8, 6, 6));
  Settings& s = t.k.settings;
  s.mosaic = s.sequential = s.firstFile = true;
  s.maxScale = -1;
  keepEnd(t.k, placePictures(t.k));
  EXPECT_NE(t.out().find("*** All available space filled\n"), std::string::npos);
  EXPECT_EQ(chosen(t.out()), (std::vector<int>{0, 1}));
  EXPECT_TRUE(t.k.pictures.isUsed(0));
  // The entry that found no room is given back: its mark is cleared, the cursor returns to 0 and
  // it is not counted as read. A later region can then go on with it instead of losing it.
  EXPECT_FALSE(t.k.pictures.isUsed(1));
  EXPECT_EQ(t.k.pictures.listCursor, 0);
  EXPECT_EQ(t.k.stats.picturesRead, 1);
  EXPECT_EQ(t.k.stats.failed, 0);
  EXPECT_EQ(t.k.errorCode, 99);
  // A full region is a normal end of a mosaic, so the mode stays on, unlike after too many errors.
  EXPECT_TRUE(t.k.loop.mosaic);
}

TEST(PlacementLoop, CopyInASinglePictureRegionIsRecordedAndNothingDrawn) {
  Loop t(20, 10);
  t.add("a.bmp", patterned(4, 3, 7));
  t.useMap();
  t.k.settings.firstFile = true;
  t.k.settings.noDupes = true;
  // The canvas and fill buffer are created before the run so that they can already hold a picture
  // when the loop starts.
  ASSERT_TRUE(createCanvas(t.k.canvas, 20, 10));
  ASSERT_TRUE(createFillBuffer(t.k.fill, 20, 10));
  // The same pixels already stand at (9, 5), drawn by an earlier region.
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      uint8_t* p = t.k.canvas.at(9 + int32_t(x), 5 + int32_t(y));
      // The formula of patterned() with seed 7, written in red, green, blue order; 21 is 3 * 7. It
      // has to stay in step with that function, or the file would no longer match these pixels.
      p[0] = uint8_t(x * 37 + y * 11 + 7), p[1] = uint8_t(y * 53 + 21), p[2] = uint8_t(x ^ y ^ 7);
    }
  }
  // Writing pixels does not touch the fill buffer, so the area is marked separately to stand for a
  // picture drawn earlier.
  markFilled(t.k.fill, 9, 5, 4, 3);
  keepEnd(t.k, placePictures(t.k));
  EXPECT_NE(t.out().find("Found duplicate image at 9,5 (4x3), not re-drawing.\n"),
            std::string::npos);
  EXPECT_EQ(t.map(), t.path("a.bmp") + "|9|5|4|3|0|0|0|0\r\n");
  EXPECT_EQ(t.k.stats.duplicates, 1);
  EXPECT_EQ(t.k.stats.picturesRead, 1);
  EXPECT_EQ(t.out().find("Draw at:"), std::string::npos);
  EXPECT_EQ(t.k.canvas.at(0, 0)[0], 0);
}

TEST(PlacementLoop, RejectionsAreCountedAndTheNextAttemptFollows) {
  Loop t(40, 30);
  // Each of the first two files breaks one rule: the grey one is wide enough but has no colour,
  // and the patterned one is 3 wide where 4 is the minimum. The third passes.
  t.add("grey.bmp", solidBmp(6, 6, {90, 90, 90}));
  t.add("small.bmp", patterned(3, 9, 1));
  t.add("good.bmp", bmp(6, 6, [](uint32_t x, uint32_t) {
          return Rgb{uint8_t(200 * (x & 1)), 0, 0};
        }));
  Settings& s = t.k.settings;
  s.sequential = s.firstFile = s.requireColour = s.skipBlank = true;
  s.minInputWidth = 4;
  keepEnd(t.k, placePictures(t.k));
  const std::string& out = t.out();
  EXPECT_NE(out.find(t.chose(0, "grey.bmp") + "Testing color... Not a color image! (Probably!)\n" +
                     t.chose(1, "small.bmp") + "Image is only 3 x 9 - skipping.\n" +
                     t.chose(2, "good.bmp") + "Testing color... OK\n"),
            std::string::npos)
      << out;
  // skipBlank is on as well, yet with requireColour no blank test is reported, not even for the
  // picture that is accepted.
  EXPECT_EQ(out.find("Testing for blank"), std::string::npos);
  EXPECT_EQ(t.k.stats.failed, 2);
  EXPECT_EQ(t.k.stats.blanks, 0);
  EXPECT_EQ(t.k.stats.picturesRead, 1);
}

TEST(PlacementLoop, BlankPicturesCountAsBlanks) {
  Loop t(40, 30);
  t.add("white.bmp", solidBmp(6, 6, {255, 255, 255}));
  t.k.settings.firstFile = true;
  t.k.settings.skipBlank = true;
  t.k.settings.maxErrors = 1;
  keepEnd(t.k, placePictures(t.k));
  // A blank picture uses up the one allowed error and so ends the run, but it is counted under
  // blanks and not under failed.
  EXPECT_EQ(t.out(), t.chose(0, "white.bmp") + "Testing for blank image... Looks blank\n" +
                         "Too many errors - declaring completion.\n");
  EXPECT_EQ(t.k.stats.blanks, 1);
  EXPECT_EQ(t.k.stats.failed, 0);
}

// A GIF cut off after its screen descriptor: the size is known, the pixels are not. The minimum
// size test comes first, on that size.
TEST(PlacementLoop, MinimumSizeRunsBeforeTheMissingPixelsCheck) {
  // The length is given because the text holds zero bytes, which would otherwise end it early. The
  // 6 signature bytes and 7 descriptor bytes make 13. Width and height are stored low byte first,
  // so 0a 00 is 10.
  const std::string brokenGif = std::string("GIF89a\x0a\x00\x0a\x00\x00\x00\x00", 13);
  Loop t;
  t.add("broken.gif", brokenGif);
  t.k.settings.firstFile = true;
  t.k.settings.maxErrors = 1;
  // One more than the picture's width of 10, so the size test rejects it before the missing pixels
  // are noticed. Without this minimum, the second half below gets the reading error instead.
  t.k.settings.minInputWidth = 11;
  keepEnd(t.k, placePictures(t.k));
  const std::string cutOff = " * Warning - Unexpected end of file!\n";
  EXPECT_EQ(t.out(), t.chose(0, "broken.gif") + cutOff + "Image is only 10 x 10 - skipping.\n" +
                         "Too many errors - declaring completion.\n");

  Loop u;
  u.add("broken.gif", brokenGif);
  u.k.settings.firstFile = true;
  u.k.settings.maxErrors = 1;
  keepEnd(u.k, placePictures(u.k));
  EXPECT_EQ(u.out(), u.chose(0, "broken.gif") + cutOff + "Failed reading image file. (0)\n" +
                         "Too many errors - declaring completion.\n");
  EXPECT_EQ(u.k.stats.failed, 1);
}

TEST(PlacementLoop, DeclinedDrawingCountsReadAndFailed) {
  Loop t(8, 8);
  // One pixel wider than the region. At its own size it cannot fit, and it is turned down before a
  // canvas is created, although it already counts as read.
  t.add("wide.bmp", patterned(9, 2, 1));
  t.k.settings.firstFile = true;
  t.k.settings.maxScale = -1;
  t.k.settings.maxErrors = 1;
  keepEnd(t.k, placePictures(t.k));
  EXPECT_NE(t.out().find("Rejecting - image too large for noscale.\n"), std::string::npos);
  EXPECT_EQ(t.k.stats.picturesRead, 1);
  EXPECT_EQ(t.k.stats.failed, 1);
  EXPECT_FALSE(t.k.canvas.exists());
}

TEST(PlacementLoop, FileDelayIsCappedAndFollowsOnlyDrawnPictures) {
  Loop t(16, 8);
  t.add("a.bmp", patterned(4, 4, 1));
  t.add("b.bmp", patterned(4, 4, 1));
  t.add("c.bmp", solidBmp(4, 4, {1, 1, 1}));
  t.add("d.bmp", patterned(4, 4, 9));
  Settings& s = t.k.settings;
  s.mosaic = s.sequential = s.firstFile = s.noDupes = s.skipBlank = true;
  s.maxScale = -1;
  s.fileDelayMs = 25000;
  keepEnd(t.k, placePictures(t.k));
  // Only a.bmp and d.bmp are drawn: b.bmp is a copy of the first and c.bmp is blank. Hence two
  // waits, each cut from 25000 to 10000 ms.
  EXPECT_EQ(t.platform.sleeps, (std::vector<int32_t>{10000, 10000}));
  EXPECT_EQ(s.fileDelayMs, 25000);  // the option stays as given
  EXPECT_EQ(t.k.stats.duplicates, 1);
  EXPECT_EQ(t.k.stats.blanks, 1);
}

TEST(PlacementLoop, CaptionNeeds320PixelsUnlessAlwaysFilename) {
  struct Case {
    uint32_t width;
    int32_t mode;
    bool captioned;
  };
  // Mode 1 needs a width of at least 320, which 319 and 320 test from both sides. Modes 2 and 3
  // caption even a picture 5 wide, and mode 0 none.
  for (const Case& c : {Case{319, 1, false}, Case{320, 1, true}, Case{640, 1, true},
                        Case{5, 2, true}, Case{5, 3, true}, Case{640, 0, false}}) {
    Loop t(700, 40);
    // The blue fill sums to 200 over its three channels, so it cannot be taken for the white (765)
    // or black (0) of the caption. Drawn at its own size, the picture is c.width wide on the
    // canvas.
    t.add("p.bmp", solidBmp(c.width, 30, {0, 0, 200}));
    t.k.settings.firstFile = true;
    t.k.settings.maxScale = -1;
    t.k.settings.captionMode = c.mode;
    keepEnd(t.k, placePictures(t.k));
    EXPECT_EQ(count(t.out(), "Adding filename caption...\n"), c.captioned ? 1u : 0u) << c.width;
    if (!c.captioned) continue;
    // The white text starts at (ax + 1 - tw / 2, ay + 1 - th), with ax = x + w / 2 - 1 and
    // ay = y + h - 6; the fake font draws each glyph as a framed box, so the text's top row is
    // white all along and its first column is white with the outline's black right of it.
    const int32_t tw = t.platform.glyphWidth * int32_t(t.path("p.bmp").size());
    const int32_t ax = int32_t(c.width) / 2 - 1;
    // The text is centred on ax and can be wider than the picture, which makes `left` negative.
    // For a width of 320, ax is 159 and the text starts at 160 - tw / 2.
    const int32_t left = ax + 1 - tw / 2;
    const int32_t top = 30 - 6 + 1 - t.platform.glyphHeight;
    // Stops the test if the long path of the temporary directory would push the text past the
    // right edge of the 700-pixel canvas.
    ASSERT_LE(ax + tw / 2 + 2, 700);
    const auto sum = [&](int32_t x, int32_t y) {
      const uint8_t* p = t.k.canvas.at(x, y);
      return p[0] + p[1] + p[2];
    };
    // When the text starts left of the canvas, column 0 is tested instead: the top row is white
    // along its whole length. The text's first column is visible only when `left` is not negative,
    // hence the condition below.
    EXPECT_EQ(sum(std::max(left, 0), top), 3 * 255) << c.width;
    if (left >= 0) {
      EXPECT_EQ(sum(left, top + 1), 3 * 255) << c.width;
      EXPECT_EQ(sum(left + 1, top + 1), 0) << c.width;
    }
  }
}

TEST(PlacementLoop, TargetAdjustmentsReachTheDrawingStep) {
  {  // the maxmosaicx= clamp, in mosaic mode only
    Loop t(100, 80);
    t.add("a.bmp", patterned(10, 8, 1));
    Settings& s = t.k.settings;
    s.firstFile = s.mosaic = true;
    s.minMosaicWidth = 10, s.minMosaicHeight = 8;
    // Only the width has a maximum, so the region shrinks from 100 to 30 while the height stays
    // 80.
    s.maxMosaicWidth = 30;
    s.maxErrors = 1;
    keepEnd(t.k, placePictures(t.k));
    EXPECT_NE(t.out().find("Output: 30 x 80\n"), std::string::npos) << t.out();
  }
  {  // randomsize out of mosaic mode: r mod width, never 0
    Loop t(100, 80);
    Random probe;
    probe.seed(777);
    const int32_t r = probe.next();
    const int32_t r2 = probe.next();
    // With r = 1 the expected width of 1 would equal the full width and show nothing.
    ASSERT_GT(r, 1);
    t.k.settings.outputWidth = r;  // r mod r is 0: raised to 1
    t.k.target = {0, 0, r, 80};
    t.add("a.bmp", patterned(10, 8, 1));
    // Seeded again after the Loop's own seed, so the run repeats the two probe draws. The
    // first-file option chooses entry 0 without drawing, which leaves the first pair for the width
    // and the height.
    t.k.random.seed(777);
    t.k.settings.firstFile = t.k.settings.randomSize = true;
    keepEnd(t.k, placePictures(t.k));
    const int32_t height = std::max(1, r2 % 80);
    EXPECT_NE(t.out().find("Output: 1 x " + std::to_string(height) + "\n"), std::string::npos)
        << t.out();
  }
}

}  // namespace
}  // namespace kolamo

namespace kolamo {
namespace {

// Everything that has to be equal between runs with different thread counts. `canvas` holds the
// raw pixel bytes and stays empty if no canvas was created.
struct RunRecord {
  std::string out, map, canvas;
  uint32_t random = 0;
  int32_t read = 0, dupes = 0, flipped = 0, failed = 0;
};

// A mosaic over pictures of several kinds (some broken, some missing, copies among them), with
// `threads` threads; `settings` adjusts the options.
void writeMosaicPictures(const TempDir& dir) {
  dir.write("out-41.bmp", patterned(12, 10, 77));  // where the spacing mode starts
  for (int i = 0; i < 24; ++i) {
    const std::string name = "p" + std::to_string(100 + i) + ".bmp";
    // The conditions are tried in order and the first that fits decides. Entries 3, 10 and 17 are
    // missing, and 17 stays so although it also fits i % 6 == 5. Entries 4, 9, 14 and 19 get text
    // that is no picture. Among the rest, multiples of 3 are one solid colour.
    if (i % 7 == 3) continue;  // missing
    if (i % 5 == 4) {
      dir.write(name, "BM not really a picture");
    } else if (i % 6 == 5) {
      dir.write(name, patterned(20, 16, uint8_t(i - 5)));  // the copy of an earlier one
    } else {
      dir.write(name, i % 3 == 0 ? solidBmp(30 + i, 20 + i, Rgb{uint8_t(i * 9), 40, 200})
                                 : patterned(20 + i, 16 + i, uint8_t(i)));
    }
  }
}

RunRecord runMosaic(const TempDir& pictures, int32_t threads,
                    const std::function<void(Settings&)>& settings) {
  Loop t(240, 180);
  Settings options;
  // The options are first applied to a scratch object, because the list built below depends on the
  // spacing option. They are applied again to the real settings after the defaults, so a case can
  // override those.
  settings(options);
  const bool spacing = options.vexaSpacing;  // the list then holds the marked picture too
  t.k.workers.start(threads);
  t.useMap();
  for (int i = 0; i < 24; ++i) {
    t.k.pictures.add(textFromOsBytes(pictures.file("p" + std::to_string(100 + i) + ".bmp")));
    // Inserted after ten entries, so the marked picture has index 10 and the later files move up
    // by one. The spacing mode thus has to start in the middle of the list.
    if (i == 9 && spacing) t.k.pictures.add(textFromOsBytes(pictures.file("out-41.bmp")));
  }
  t.k.settings.mosaic = true;
  t.k.settings.minMosaicWidth = 8;
  t.k.settings.minMosaicHeight = 8;
  t.k.settings.maxMosaicWidth = 70;
  t.k.settings.maxMosaicHeight = 50;
  settings(t.k.settings);
  keepEnd(t.k, placePictures(t.k));
  RunRecord r;
  r.out = t.out();
  r.map = t.map();
  if (t.k.canvas.exists()) {
    r.canvas.assign(reinterpret_cast<const char*>(t.k.canvas.pixels.data()),
                    size_t(t.k.canvas.width) * size_t(t.k.canvas.height) * 3);
  }
  // The final state shows whether the same number of draws was taken. An extra draw made while
  // decoding ahead would change it even if the pictures came out equal.
  r.random = t.k.random.state();
  r.read = t.k.stats.picturesRead;
  r.dupes = t.k.stats.duplicates;
  r.flipped = t.k.stats.flipped;
  r.failed = t.k.stats.failed;
  return r;
}

// Decoding ahead replays the choice rules: random, sequential, first-file and spacing orders,
// with and without other draws from the generator in between, give what one thread gives.
TEST(PlacementLoop, DecodingAheadChangesNothing) {
  const std::vector<std::pair<const char*, std::function<void(Settings&)>>> cases = {
      {"random", [](Settings&) {}},
      {"sequential", [](Settings& s) { s.sequential = s.firstFile = true; }},
      {"random fill and size", [](Settings& s) { s.randomFill = s.randomSize = true; }},
      // A broken file takes the size of the picture read before it, which the minimum shows.
      {"sizes carried over",
       [](Settings& s) {
         s.sequential = true;
         s.minInputWidth = 25;
       }},
      {"copies",
       [](Settings& s) {
         s.sequential = true;
         s.noDupes = s.checkFlip = true;
         s.maxScale = -1;
       }},
      {"spacing, sequential", [](Settings& s) { s.vexaSpacing = s.sequential = true; }},
      {"spacing, random", [](Settings& s) { s.vexaSpacing = true; }},
  };
  // All runs read from this one directory, so the paths in the text and map are the same and can
  // be compared directly.
  TempDir pictures;
  writeMosaicPictures(pictures);
  for (const auto& [name, settings] : cases) {
    const RunRecord one = runMosaic(pictures, 1, settings);
    // Guards against a comparison of runs that read nothing, which would agree without showing
    // anything.
    ASSERT_NE(one.read, 0) << name;
    if (std::string(name).starts_with("spacing")) {
      ASSERT_NE(one.out.find("Vexa Spacing enabled - starting with out-41\n"), std::string::npos);
    }
    for (int32_t threads : {2, 5}) {
      const RunRecord many = runMosaic(pictures, threads, settings);
      EXPECT_EQ(many.out, one.out) << name << " on " << threads;
      EXPECT_EQ(many.map, one.map) << name;
      // Compared with == inside EXPECT_TRUE, so that a difference prints one short message and not
      // the canvas bytes, 240 * 180 * 3 = 129600 for a full one.
      EXPECT_TRUE(many.canvas == one.canvas) << name << ": the canvases differ";
      EXPECT_EQ(many.random, one.random) << name;
      EXPECT_EQ(std::vector<int32_t>({many.read, many.dupes, many.flipped, many.failed}),
                std::vector<int32_t>({one.read, one.dupes, one.flipped, one.failed}))
          << name;
    }
  }
}

// Decoding ahead predicts the loop's choices with the loop's own rules: from a run's start, the
// predicted entries are the ones the loop then chooses, for every way of choosing.
TEST(PlacementLoop, PredictedChoicesAreTheLoopsChoices) {
  using Options = std::function<void(Settings&)>;
  struct Case {
    const char* name;
    std::vector<std::string> files;  // "" for an empty path
    std::vector<int32_t> used;
    Options options;
  };
  const std::vector<std::string> nine = {"p0.png", "p1.png", "p2.png", "p3.png", "p4.png",
                                         "p5.png", "p6.png", "p7.png", "p8.png"};
  const std::vector<std::string> marked = {"p0.png", "p1.png", "out-41.png", "p3.png",
                                           "p4.png", "p5.png", "p6.png"};
  const std::vector<Case> cases = {
      {"random", nine, {4}, [](Settings&) {}},
      {"sequential", nine, {4}, [](Settings& s) { s.sequential = true; }},
      {"first file, then random", nine, {0, 4}, [](Settings& s) { s.firstFile = true; }},
      {"first file, sequential", nine, {4}, [](Settings& s) { s.firstFile = s.sequential = true; }},
      {"empty paths", {"", "a.png", "", "b.png"}, {}, [](Settings& s) { s.sequential = true; }},
      {"spacing, sequential", marked, {}, [](Settings& s) { s.vexaSpacing = s.sequential = true; }},
      {"spacing, random", marked, {3}, [](Settings& s) { s.vexaSpacing = true; }},
      {"spacing without its marker", nine, {}, [](Settings& s) { s.vexaSpacing = true; }},
  };
  for (const Case& c : cases) {
    Loop t;
    for (const std::string& name : c.files) {
      if (name.empty()) {
        t.k.pictures.add(u"");
      } else {
        t.addMissing(name);
      }
    }
    for (const int32_t entry : c.used) t.k.pictures.setUsed(entry, true);
    c.options(t.k.settings);
    // All the files are missing, so the loop makes at most six choices, as many as are predicted
    // below. With the empty paths only two entries can be chosen, and the prediction has to stop
    // there too.
    t.k.settings.maxErrors = 6;
    // A separate loop state, so the one in the record is untouched. The prediction must come
    // before placePictures, which marks entries and draws from the generator.
    LoopState loop;
    startLoopState(t.k.settings, loop);
    const std::vector<int32_t> predicted =
        predictChoices(t.k.settings, loop, t.k.pictures, t.k.random, 6);
    keepEnd(t.k, placePictures(t.k));
    ASSERT_FALSE(predicted.empty()) << c.name;
    EXPECT_EQ(std::vector<int>(predicted.begin(), predicted.end()), chosen(t.out())) << c.name;
  }
}

// What the loop turned off stays off for the later regions and runs of the process, while the
// options stay as given; a server's mosaic that ran out of pictures stays on.
TEST(PlacementLoop, WhatTheLoopTurnedOffStaysOffForLaterRuns) {
  // The spacing mode: the second run starts sequentially at random, not at its marker.
  Loop spacing;
  for (const char* name : {"a.png", "out-41.png", "b.png"}) spacing.addMissing(name);
  spacing.k.settings.vexaSpacing = spacing.k.settings.sequential = true;
  spacing.k.settings.maxErrors = 2;
  keepEnd(spacing.k, placePictures(spacing.k));
  // The marker stands at index 1, then the search restarts at the front. Two errors end the run
  // with the mode already finished.
  EXPECT_EQ(chosen(spacing.out()), (std::vector<int>{1, 0}));
  spacing.platform.out.clear();
  // Marks and cursor are put back as for a fresh list, so what still differs in the second run is
  // the loop state kept in the record.
  spacing.k.pictures.clearAllMarks();
  spacing.k.pictures.listCursor = -1;
  // Copied after the first run, because the second run starts from the state the generator has
  // now.
  Random predict = spacing.k.random;
  const int32_t start = randomIndex(predict, 3);
  keepEnd(spacing.k, placePictures(spacing.k));
  EXPECT_EQ(spacing.out().find("Vexa Spacing"), std::string::npos) << spacing.out();
  EXPECT_EQ(chosen(spacing.out()), (std::vector<int>{start, (start + 1) % 3}));
  EXPECT_TRUE(spacing.k.settings.vexaSpacing);

  // maxerr= ends the mosaic: the next region holds one picture, with no minimum left around it.
  for (const bool server : {false, true}) {
    Loop t(40, 30);
    t.addMissing("missing.png");
    t.add("a.bmp", patterned(10, 10, 1));
    t.add("b.bmp", patterned(10, 10, 2));
    Settings& s = t.k.settings;
    s.mosaic = s.sequential = s.firstFile = true;
    s.serverMode = server;
    s.minMosaicWidth = s.minMosaicHeight = 5;
    s.maxErrors = 1;
    keepEnd(t.k, placePictures(t.k));
    EXPECT_NE(t.out().find("Too many errors - declaring completion.\n"), std::string::npos);
    t.platform.out.clear();
    // The missing file used up the limit of 1 in the first run. With a higher limit, a mosaic
    // still switched on would go on to b.bmp, so a single choice of entry 1 shows that it stayed
    // off.
    s.maxErrors = 6;
    keepEnd(t.k, placePictures(t.k));
    EXPECT_EQ(chosen(t.out()), std::vector<int>{1}) << t.out();
    EXPECT_EQ(t.k.loop.minMosaicWidth, 0);
    EXPECT_TRUE(s.mosaic);
    EXPECT_EQ(s.minMosaicWidth, 5);
  }

  // The list running out ends a mosaic, except a server's.
  for (const bool server : {false, true}) {
    Loop t(60, 30);
    t.add("a.bmp", patterned(10, 10, 1));
    Settings& s = t.k.settings;
    s.mosaic = s.firstFile = true;
    s.serverMode = server;
    s.maxScale = -1;
    s.maxErrors = 3;
    keepEnd(t.k, placePictures(t.k));
    // The two passes differ only in the server option, so the expected value is that flag itself.
    EXPECT_EQ(t.k.loop.mosaic, server) << t.out();
  }
}

}  // namespace
}  // namespace kolamo
