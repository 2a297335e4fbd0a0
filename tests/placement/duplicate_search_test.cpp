/*
 * Checks the copy search by drawing pictures with known pixels on a canvas and comparing what it
 * finds with an expected place or with a plain brute-force search. Pixels, used area and index
 * live together in a Sheet, and drawing updates them in that order, so a later search sees an
 * index that has been told of the change. Hand-placed cases pin down pass order, column order and
 * coverage, seeded random sheets look for disagreement with the brute-force result, and further
 * cases cut off large allocations or read the printed message. Pictures are tightly packed rows of
 * three bytes per pixel.
 */
#include "placement/duplicate_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "failing_allocator.h"
#include "placement/composition.h"
#include "support/buffer_bytes.h"
#include "support/fake_platform.h"

namespace kolamo {
namespace {

// A zero in the fill buffer means the pixel is still free, so one zero rejects the rectangle. The
// corner must not be negative: just the right and bottom edges are tested before the rows are
// read.
bool wholeRectUsed(const FillBuffer& fill, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (x + w > fill.width || y + h > fill.height) return false;
  for (int32_t py = y; py < y + h; ++py) {
    for (int32_t px = x; px < x + w; ++px) {
      if (fill.row(py)[px] == 0) return false;
    }
  }
  return true;
}

// The search as the rules state it: every position whose whole rectangle is used, column by
// column, pass by pass.
std::optional<CopyMatch> referenceSearch(const Canvas& canvas, const FillBuffer& fill,
                                         const DecodedPicture& p, bool identical, bool mirrored) {
  // The order of this list is the order of the passes, and a pass is finished over the whole
  // canvas before the next begins. An identical copy far to the right therefore wins over a
  // mirrored one at 0,0.
  std::vector<MatchKind> kinds;
  if (identical) kinds.push_back(MatchKind::identical);
  if (mirrored)
    kinds.insert(kinds.end(), {MatchKind::hFlipped, MatchKind::vFlipped, MatchKind::hvFlipped});
  const auto w = static_cast<int32_t>(p.width);
  const auto h = static_cast<int32_t>(p.height);
  for (MatchKind kind : kinds) {
    const bool fh = kind == MatchKind::hFlipped || kind == MatchKind::hvFlipped;
    const bool fv = kind == MatchKind::vFlipped || kind == MatchKind::hvFlipped;
    // With x outside and y inside, the first hit has the smallest column and, within it, the
    // smallest row: 20,12 comes before both 20,30 and 30,2.
    for (int32_t x = 0; x < int32_t(canvas.width); ++x) {
      for (int32_t y = 0; y < int32_t(canvas.height); ++y) {
        // Positions where the picture would stick out are skipped before coverage is looked at. A
        // picture larger than the canvas fails here for every position and the result is empty.
        if (x + w > int32_t(canvas.width) || y + h > int32_t(canvas.height)) continue;
        if (!wholeRectUsed(fill, x, y, w, h)) continue;
        bool same = true;
        for (int32_t py = 0; py < h && same; ++py) {
          for (int32_t px = 0; px < w && same; ++px) {
            // The canvas is walked forwards and the picture backwards along a flipped axis, so no
            // mirrored copy is built. With w = 9 and fh set, px 0 reads picture column 8 and px 8
            // reads column 0.
            const int32_t sx = fh ? w - 1 - px : px;
            const int32_t sy = fv ? h - 1 - py : py;
            const uint8_t* a = canvas.at(x + px, y + py);
            const uint8_t* b = p.pixels.data() + (static_cast<size_t>(sy) * w + sx) * 3;
            // The first differing pixel clears the flag, which is part of both loop conditions, so
            // the comparison ends there.
            same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
          }
        }
        if (same) return CopyMatch{kind, x, y};
      }
    }
  }
  return std::nullopt;
}

// Widening w to size_t first keeps the byte count from being computed in 32 bits. The tests use an
// untouched picture as solid black, so they depend on the buffer arriving filled with zeros.
DecodedPicture picture(uint32_t w, uint32_t h) {
  DecodedPicture p;
  p.width = w;
  p.height = h;
  p.pixels = allocateBuffer(size_t{w} * h * 3);
  p.kind = PictureKind::png;
  return p;
}

uint8_t* pixelOf(DecodedPicture& p, uint32_t x, uint32_t y) {
  return p.pixels.data() + (size_t{y} * p.width + x) * 3;
}

// Builds a new picture by reading the source backwards along each flipped axis. With both flags
// false it is a plain copy, and applying the same flags twice gives the source back, which is why
// a canvas holding mirrored(p) must be reported as a flip when p is searched for.
DecodedPicture mirrored(const DecodedPicture& p, bool fh, bool fv) {
  DecodedPicture m = picture(p.width, p.height);
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t sx = fh ? p.width - 1 - x : x;
      const uint32_t sy = fv ? p.height - 1 - y : y;
      std::copy_n(p.pixels.data() + (size_t{sy} * p.width + sx) * 3, 3, pixelOf(m, x, y));
    }
  }
  return m;
}

// A canvas and fill buffer with the drawing helpers a test needs.
struct Sheet {
  Canvas canvas;
  FillBuffer fill;
  // Kept for the life of the sheet, so successive searches exercise an index that is updated
  // between them instead of one built anew.
  CanvasIndex index;

  Sheet(int32_t w, int32_t h) {
    // EXPECT is used because the ASSERT macros return from the enclosing function, which a
    // constructor does not allow. A failed creation is thus reported, but the test runs on.
    EXPECT_TRUE(createCanvas(canvas, w, h));
    EXPECT_TRUE(createFillBuffer(fill, w, h));
  }
  // Copies the picture in (clipped), marks its area and tells the index.
  void draw(const DecodedPicture& p, int32_t x, int32_t y, bool mark = true) {
    for (uint32_t py = 0; py < p.height && y + int32_t(py) < int32_t(canvas.height); ++py) {
      for (uint32_t px = 0; px < p.width && x + int32_t(px) < int32_t(canvas.width); ++px) {
        std::copy_n(p.pixels.data() + (size_t{py} * p.width + px) * 3, 3,
                    canvas.at(x + int32_t(px), y + int32_t(py)));
      }
    }
    // Both calls get the unclipped size, so they have to cope with a rectangle that hangs over the
    // edge.
    if (mark) markFilled(fill, x, y, int32_t(p.width), int32_t(p.height));
    // Comes after the pixels are written, because the index is handed the canvas in its new state.
    // It is told even when the area is not marked: the pixels have changed either way.
    index.canvasChanged(canvas, x, y, int32_t(p.width), int32_t(p.height));
  }
  std::optional<CopyMatch> search(const DecodedPicture& p, bool identical, bool mirror) {
    // Coverage is handed over with each search and the index is not told of it, so a test may call
    // markFilled on its own between two searches.
    return searchCopy(canvas, fill, p, {identical, mirror}, index);
  }
};

// The number of colours is really the number of levels per channel: 3 gives the bytes 0, 127 and
// 255, hence up to 27 colours, and 256 gives each byte value. Few levels make chance matches
// likely, many make them practically impossible. The max keeps the divisor from being zero when
// one level is asked for.
DecodedPicture noise(std::mt19937& rng, uint32_t w, uint32_t h, int colours) {
  DecodedPicture p = picture(w, h);
  std::uniform_int_distribution<int> pick(0, colours - 1);
  for (uint8_t& b : p.pixels) b = static_cast<uint8_t>(pick(rng) * 255 / std::max(1, colours - 1));
  return p;
}

// A sprite as sheets have them: a coloured shape on black, sometimes one colour only.
DecodedPicture sprite(std::mt19937& rng, uint32_t w, uint32_t h) {
  DecodedPicture p = picture(w, h);
  const int style = std::uniform_int_distribution<int>(0, 3)(rng);
  std::uniform_int_distribution<int> byte(0, 255);
  const uint8_t base[3] = {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = pixelOf(p, x, y);
      // Pixels outside this box are left black in styles 1 and 2. For an 8x10 picture the box is
      // columns 3 to 6 and rows 3 to 8; a picture one pixel wide has no inside at all and comes
      // out wholly black.
      const bool inside = x > w / 4 && x < 3 * w / 4 + 1 && y > h / 5 && y + 1 < h;
      if (style == 0) std::copy_n(base, 3, px);  // solid
      if (style == 1 && inside) std::copy_n(base, 3, px);
      if (style == 2 && inside) px[0] = uint8_t(x * 7 + y), px[1] = base[1], px[2] = uint8_t(y * 3);
      // The mask leaves four possible reds, and blue alternates between 0 and 200 by column, so
      // neighbouring pixels differ while single pixels still repeat often.
      if (style == 3) px[0] = uint8_t(byte(rng) & 0xC0), px[1] = 0, px[2] = uint8_t(x & 1) * 200;
    }
  }
  return p;
}

// The window must lie wholly inside the canvas, as nothing is clipped here. The result owns its
// pixels, so later drawing on the canvas does not change the query.
DecodedPicture windowOf(const Canvas& c, int32_t x, int32_t y, int32_t w, int32_t h) {
  DecodedPicture p = picture(uint32_t(w), uint32_t(h));
  for (int32_t py = 0; py < h; ++py) {
    std::copy_n(c.at(x, y + py), size_t(w) * 3, pixelOf(p, 0, uint32_t(py)));
  }
  return p;
}

void expectSame(const std::optional<CopyMatch>& got, const std::optional<CopyMatch>& want,
                const std::string& what) {
  // This ASSERT leaves the helper, not the calling test, so a random test goes on to its next
  // search after a mismatch. It also guards the dereferences below, where both sides must hold a
  // value.
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (!want) return;
  EXPECT_EQ(got->kind, want->kind) << what;
  EXPECT_EQ(got->x, want->x) << what;
  EXPECT_EQ(got->y, want->y) << what;
}

TEST(CopySearch, FindsEachKindAtTheCopyPosition) {
  std::mt19937 rng(7);
  // With 256 levels the picture has practically no symmetry, so just one kind can match the drawn
  // copy.
  const DecodedPicture p = noise(rng, 9, 6, 256);
  struct Case {
    bool fh, fv;
    MatchKind kind;
  };
  for (const Case& c :
       {Case{false, false, MatchKind::identical}, Case{true, false, MatchKind::hFlipped},
        Case{false, true, MatchKind::vFlipped}, Case{true, true, MatchKind::hvFlipped}}) {
    Sheet s(40, 30);
    s.draw(mirrored(p, c.fh, c.fv), 13, 17);
    // Both settings are on although one kind is present, so the earlier passes have to come up
    // empty before the right one reports its place.
    const auto m = s.search(p, true, true);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->x, 13);
    EXPECT_EQ(m->y, 17);
  }
}

TEST(CopySearch, PassOrderBeatsPosition) {
  std::mt19937 rng(8);
  const DecodedPicture p = noise(rng, 8, 8, 256);
  Sheet s(64, 32);
  s.draw(mirrored(p, true, false), 0, 0);  // mirrored copy first in column order
  s.draw(p, 40, 10);
  // The mirrored copy at column 0 comes first by position, yet the identical pass runs first and
  // finds 40,10. With that pass switched off, the next search gets the copy at 0,0.
  expectSame(s.search(p, true, true), CopyMatch{MatchKind::identical, 40, 10}, "nodupes first");
  expectSame(s.search(p, false, true), CopyMatch{MatchKind::hFlipped, 0, 0}, "checkflip only");
  expectSame(s.search(mirrored(p, true, false), true, false), CopyMatch{MatchKind::identical, 0, 0},
             "the mirrored file itself");
}

TEST(CopySearch, SmallestColumnThenSmallestRow) {
  std::mt19937 rng(9);
  const DecodedPicture p = noise(rng, 10, 4, 256);
  Sheet s(60, 40);
  // The drawing order is chosen to mislead: the first copy has the smallest row, and in column 20
  // the lower copy is drawn before the upper one. Neither drawing order nor row order alone would
  // give 20,12.
  s.draw(p, 30, 2);
  s.draw(p, 20, 30);
  s.draw(p, 20, 12);
  expectSame(s.search(p, true, false), CopyMatch{MatchKind::identical, 20, 12}, "column order");
}

TEST(CopySearch, TheWholeRectangleMustBeUsedAndInside) {
  std::mt19937 rng(10);
  const DecodedPicture p = noise(rng, 12, 5, 256);
  Sheet s(40, 20);
  // The 12x5 picture lies on columns 3 to 14 and rows 3 to 7. The marks below grow step by step so
  // that testing the first corner, both opposite corners, or the rows but one would report a match
  // too early.
  s.draw(p, 3, 3, false);  // drawn but not covered
  EXPECT_FALSE(s.search(p, true, true).has_value());
  markFilled(s.fill, 3, 3, 1, 1);  // its top-left pixel alone
  EXPECT_FALSE(s.search(p, true, true).has_value());
  markFilled(s.fill, 3, 3, 12, 4);  // all but its last row
  EXPECT_FALSE(s.search(p, true, true).has_value());
  markFilled(s.fill, 14, 7, 1, 1);  // and its last pixel, the rest of that row still free
  EXPECT_FALSE(s.search(p, true, true).has_value());
  markFilled(s.fill, 3, 7, 12, 1);
  expectSame(s.search(p, true, false), CopyMatch{MatchKind::identical, 3, 3}, "all covered");

  Sheet edge(40, 20);
  // Ten of the twelve columns fit, as 30 + 12 exceeds the width of 40. The visible part matches
  // and is marked, but a match would reach past the canvas.
  edge.draw(p, 30, 0);  // cut at the right edge
  EXPECT_FALSE(edge.search(p, true, true).has_value());
}

// A sprite with a black border drawn on a black canvas: a blank picture or a mirrored piece of
// the sprite matches where its corner lies on the sprite, but reaches into free space that a
// later picture may be drawn into. Such places are passed over; the copy is found once all of
// its rectangle is used.
TEST(CopySearch, ACopyNeverReachesIntoFreeSpace) {
  std::mt19937 rng(11);
  DecodedPicture art = noise(rng, 10, 6, 256);
  DecodedPicture bordered = picture(14, 8);  // the art with two black columns and one row around
  // Thirty bytes are one art row of ten pixels. Shifted by two columns and one row and then drawn
  // at 2,1, the art covers canvas columns 4 to 13 and rows 2 to 7, and the bordered picture
  // columns 2 to 15 and rows 1 to 8.
  for (uint32_t y = 0; y < 6; ++y) std::copy_n(pixelOf(art, 0, y), 30, pixelOf(bordered, 2, y + 1));
  struct Case {
    const char* what;
    // A function rather than a picture, because two of the queries are cut from the canvas, which
    // does not exist until the loop has drawn it.
    std::function<DecodedPicture(const Canvas&)> query;
    bool identical;
    // The area marked after the first search. It adds coverage without touching a pixel, so the
    // change from no match to a match comes from coverage alone.
    Rect laterUsed;
    CopyMatch found;
  };
  const Case cases[] = {
      {"blank",
       [](const Canvas&) { return picture(3, 3); },
       true,
       {30, 10, 5, 5},
       {MatchKind::identical, 30, 10}},
      {"piece reaching right and down, mirrored",
       [](const Canvas& c) { return mirrored(windowOf(c, 6, 5, 12, 6), true, false); },
       false,
       {2, 1, 20, 12},
       {MatchKind::hFlipped, 6, 5}},
      {"piece reaching down, v-mirrored",
       [](const Canvas& c) { return mirrored(windowOf(c, 5, 2, 8, 9), false, true); },
       false,
       {5, 9, 8, 2},
       {MatchKind::vFlipped, 5, 2}},
  };
  for (const Case& c : cases) {
    Sheet s(40, 20);
    s.draw(bordered, 2, 1);
    const DecodedPicture q = c.query(s.canvas);
    // One pass group is switched on per case, so a match of the other kind cannot stand in for the
    // expected one.
    EXPECT_FALSE(s.search(q, c.identical, !c.identical).has_value()) << c.what;
    markFilled(s.fill, c.laterUsed.x, c.laterUsed.y, c.laterUsed.width, c.laterUsed.height);
    expectSame(s.search(q, c.identical, !c.identical), c.found, c.what);
  }
}

TEST(CopySearch, SymmetricPictureUnderCheckflipIsHFlipped) {
  DecodedPicture p = picture(8, 3);
  for (uint32_t y = 0; y < 3; ++y) {
    // Columns 0 and 7 get the same value, as do 3 and 4, so the picture equals its own horizontal
    // mirror. Adding y makes the rows differ, which rules out the vertical flip.
    for (uint32_t x = 0; x < 8; ++x) pixelOf(p, x, y)[0] = uint8_t(std::min(x, 7 - x) * 40 + y);
  }
  Sheet s(20, 20);
  s.draw(p, 5, 5);
  expectSame(s.search(p, false, true), CopyMatch{MatchKind::hFlipped, 5, 5}, "symmetric");
}

TEST(CopySearch, SolidPictureMatchesACoveredBlackArea) {
  Sheet s(30, 20);
  markFilled(s.fill, 10, 4, 15, 15);  // a full target: covered, still black
  expectSame(s.search(picture(6, 6), true, false), CopyMatch{MatchKind::identical, 10, 4}, "black");
  // Just the first channel is set, and the canvas holds no such pixel. The picture is also one
  // column wider than the covered area.
  DecodedPicture red = picture(16, 6);
  for (size_t i = 0; i < red.pixels.size(); i += 3) red.pixels[i] = 255;
  EXPECT_FALSE(s.search(red, true, true).has_value());
}

// Random sheets: sprites, copies, mirrored copies, overdrawing and covered background, each
// searched for with all pass combinations and compared with the reference.
TEST(CopySearch, AgreesWithTheReferenceOnRandomSheets) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<int32_t> sideOf(20, 90);
    Sheet s(sideOf(rng), sideOf(rng));
    std::vector<DecodedPicture> drawn;
    auto randomSize = [&](int32_t limit) {
      return uint32_t(std::uniform_int_distribution<int32_t>(1, std::max(1, limit))(rng));
    };
    auto randomQuery = [&]() -> DecodedPicture {
      const int kind = std::uniform_int_distribution<int>(0, 5)(rng);
      // Right after the start nothing has been drawn, and these two choices then fall through to
      // the noise picture, which avoids a remainder by zero.
      if (kind <= 1 && !drawn.empty()) {
        const DecodedPicture& d = drawn[rng() % drawn.size()];
        return mirrored(d, rng() & 1, rng() & 1);
      }
      if (kind == 2) {  // a window of the canvas, maybe mirrored
        const int32_t w = int32_t(randomSize(s.canvas.width / 2));
        const int32_t h = int32_t(randomSize(s.canvas.height / 2));
        // The + 1 lets the window touch the far edge: with a width of 20 and w = 10, x runs from 0
        // to 10.
        const int32_t x = int32_t(rng() % uint32_t(s.canvas.width - w + 1));
        const int32_t y = int32_t(rng() % uint32_t(s.canvas.height - h + 1));
        return mirrored(windowOf(s.canvas, x, y, w, h), rng() & 1, rng() & 1);
      }
      if (kind == 3) return picture(randomSize(12), randomSize(12));  // solid black
      // Two to four levels at small sizes, so that chance matches turn up in all passes and ties
      // between places are tested.
      return noise(rng, randomSize(20), randomSize(20), 2 + int(rng() % 3));
    };
    for (int step = 0; step < 25; ++step) {
      const int what = std::uniform_int_distribution<int>(0, 9)(rng);
      if (what < 4) {
        DecodedPicture p = sprite(rng, randomSize(24), randomSize(24));
        s.draw(p, int32_t(rng() % uint32_t(s.canvas.width)),
               int32_t(rng() % uint32_t(s.canvas.height)));
        drawn.push_back(std::move(p));
      } else if (what < 6 && !drawn.empty()) {
        const DecodedPicture& d = drawn[rng() % drawn.size()];
        s.draw(mirrored(d, rng() & 1, rng() & 1), int32_t(rng() % uint32_t(s.canvas.width)),
               int32_t(rng() % uint32_t(s.canvas.height)));
      } else if (what == 6) {
        markFilled(s.fill, int32_t(rng() % uint32_t(s.canvas.width)),
                   int32_t(rng() % uint32_t(s.canvas.height)), int32_t(randomSize(30)),
                   int32_t(randomSize(30)));
      } else {
        const DecodedPicture q = randomQuery();
        // The two low bits pick the passes: 1 is identical alone, 2 mirrored alone, 3 both. Zero
        // is left out because no pass would run.
        for (int passes = 1; passes < 4; ++passes) {
          const bool identical = passes & 1;
          const bool mirror = passes & 2;
          expectSame(s.search(q, identical, mirror),
                     referenceSearch(s.canvas, s.fill, q, identical, mirror),
                     "round " + std::to_string(round) + " step " + std::to_string(step) + " " +
                         std::to_string(q.width) + "x" + std::to_string(q.height));
        }
      }
    }
  }
}

TEST(CopySearch, AFreshIndexAndAKeptOneAgree) {
  std::mt19937 rng(5);
  Sheet s(120, 80);
  std::vector<DecodedPicture> drawn;
  for (int i = 0; i < 40; ++i) {
    DecodedPicture p = noise(rng, 8 + rng() % 20, 3 + rng() % 10, 3);
    s.draw(p, int32_t(rng() % 110), int32_t(rng() % 75));
    drawn.push_back(std::move(p));
    const DecodedPicture& q = drawn[rng() % drawn.size()];
    // Declared inside the loop so that this search starts without knowledge of earlier draws. A
    // difference between the two results points to an update that the kept index got wrong.
    CanvasIndex fresh;
    expectSame(s.search(q, true, true), searchCopy(s.canvas, s.fill, q, {true, true}, fresh),
               "picture " + std::to_string(i));
  }
}

// Without memory for the index, or for its growth, the search compares directly and still
// gives the first match; a mirrored pass needs no mirrored copy of the picture.
TEST(CopySearch, WithoutMemoryTheSearchStillFindsTheFirstMatch) {
  // Compared with this limit of 1,048,576 bytes, the big picture takes 1000 x 600 x 3 = 1,800,000,
  // so a mirrored copy of it could not be allocated during the search.
  constexpr size_t kLimit = 1 << 20;
  std::mt19937 rng(11);
  const DecodedPicture big = noise(rng, 1000, 600, 256);  // larger than the limit
  ASSERT_GE(big.pixels.size(), kLimit);
  const DecodedPicture small = noise(rng, 9, 5, 4);
  // The sheet and the mirrored pictures are built before the limit applies, since several of them
  // need more than it allows.
  Sheet s(2400, 700);
  s.draw(mirrored(big, true, true), 1300, 50);
  s.draw(small, 3, 640);
  // This flipped copy sits one column further left than the identical one, so the search for the
  // small picture also shows that pass order survives the lack of an index.
  s.draw(mirrored(small, true, false), 2, 600);
  size_t refused = FailLargeAllocations::refused();
  {
    FailLargeAllocations fail(kLimit);
    expectSame(s.search(big, true, true), CopyMatch{MatchKind::hvFlipped, 1300, 50}, "no index");
    expectSame(s.search(small, true, true), CopyMatch{MatchKind::identical, 3, 640}, "small");
  }
  EXPECT_GT(FailLargeAllocations::refused(), refused);  // the index was refused
  refused = FailLargeAllocations::refused();

  // An index built with memory that then cannot grow is given up, not trusted half-updated.
  Sheet t(2400, 700);
  // Runs while memory is still available, so that the index exists before the limit is set and the
  // next draw has to update it.
  expectSame(t.search(small, false, true), std::nullopt, "empty sheet");
  {
    FailLargeAllocations fail(kLimit);
    t.draw(big, 100, 60);  // far more entries than the limit holds
    // Drawing allocates nothing itself, so a new refusal must come from the index update inside
    // it.
    EXPECT_GT(FailLargeAllocations::refused(), refused);
    t.draw(small, 1900, 10);
    expectSame(t.search(big, true, false), CopyMatch{MatchKind::identical, 100, 60}, "big");
    // No mirrored copy of the small picture was drawn, so the expected result is taken from the
    // reference instead of being written down.
    expectSame(t.search(small, false, true), referenceSearch(t.canvas, t.fill, small, false, true),
               "mirrored small");
    expectSame(t.search(small, true, false), CopyMatch{MatchKind::identical, 1900, 10}, "small");
  }
}

TEST(FindDuplicate, PrintsTheMessageOfEachKind) {
  std::mt19937 rng(3);
  const DecodedPicture p = noise(rng, 9, 7, 256);
  struct Case {
    bool fh, fv;
    const char* message;
  };
  const Case cases[] = {
      {false, false, "Found duplicate image at 4,2 (9x7), not re-drawing.\n"},
      {true, false, "Found h-flipped image at 4,2 (9x7), not re-drawing.\n"},
      {false, true, "Found v-flipped image at 4,2 (9x7), not re-drawing.\n"},
      {true, true, "Found h&v-flipped image at 4,2 (9x7), not re-drawing.\n"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    Composition k(platform);
    k.settings.noDupes = true;
    k.settings.checkFlip = true;
    ASSERT_TRUE(createCanvas(k.canvas, 30, 20));
    ASSERT_TRUE(createFillBuffer(k.fill, 30, 20));
    const DecodedPicture copy = mirrored(p, c.fh, c.fv);
    for (uint32_t y = 0; y < 7; ++y) {
      // The pixels are copied straight onto the canvas, as findDuplicate is given no index that
      // would have to be told. The area must still be marked afterwards, or the copy would not
      // count as used.
      std::copy_n(copy.pixels.data() + y * 9 * 3, 9 * 3, k.canvas.at(4, 2 + int32_t(y)));
    }
    markFilled(k.fill, 4, 2, 9, 7);
    EXPECT_TRUE(findDuplicate(k.console, k.settings, k.canvas, k.fill, p).has_value());
    // The whole output is compared, so an extra or repeated message fails as well.
    EXPECT_EQ(platform.out, c.message);
  }
}

TEST(FindDuplicate, SilentWithoutAMatch) {
  FakePlatform platform;
  Composition k(platform);
  k.settings.noDupes = true;
  ASSERT_TRUE(createCanvas(k.canvas, 30, 20));
  ASSERT_TRUE(createFillBuffer(k.fill, 30, 20));
  DecodedPicture p = picture(3, 3);
  // One byte that differs from the black canvas, on top of the canvas being unmarked, leaves no
  // place for a match.
  p.pixels[0] = 1;
  EXPECT_FALSE(findDuplicate(k.console, k.settings, k.canvas, k.fill, p).has_value());
  EXPECT_EQ(platform.out, "");
}

}  // namespace
}  // namespace kolamo

namespace kolamo {
namespace {

// The picture kinds a sheet may hold, each drawn from a few colours so that copies, mirror
// images and chance matches of every kind occur.
enum class Kind { pixelArt, oneColour, tiny, stripes, checkerboard, tile, photo, noisy };

const uint8_t kPalette[6][3] = {{0, 0, 0},     {255, 255, 255}, {200, 30, 30},
                                {30, 200, 30}, {30, 30, 200},   {250, 200, 0}};

void setPixel(DecodedPicture& p, uint32_t x, uint32_t y, const uint8_t* rgb) {
  std::copy_n(rgb, 3, pixelOf(p, x, y));
}

DecodedPicture pictureOfKind(std::mt19937& rng, Kind kind) {
  auto side = [&](uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
  };
  // Returns a pointer into the palette, so two calls may give the same colour. About one
  // two-coloured picture in six thus ends up without a visible pattern.
  auto colour = [&] { return kPalette[rng() % 6]; };
  const bool smallKind = kind == Kind::tiny;
  DecodedPicture p =
      picture(smallKind ? side(1, 6) : side(1, 28), smallKind ? side(1, 6) : side(1, 28));
  const uint8_t* a = colour();
  const uint8_t* b = colour();
  const uint32_t period = side(1, 4);
  const uint32_t cx = side(0, p.width), cy = side(0, p.height), r = side(1, 12);
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t* c = a;
      switch (kind) {
        case Kind::pixelArt: {  // a solid shape with an outline on a plain ground
          // The larger value is chosen first because the coordinates are unsigned and a negative
          // difference would wrap. With r = 3, an offset of 2,2 gives 8 < 9 and lies in the shape,
          // 3,0 gives 9 < 16 and is the black outline, and 4,0 is ground.
          const uint32_t dx = x > cx ? x - cx : cx - x, dy = y > cy ? y - cy : cy - y;
          c = dx * dx + dy * dy < r * r ? b
                                        : (dx * dx + dy * dy < (r + 1) * (r + 1) ? kPalette[0] : a);
          break;
        }
        case Kind::oneColour:
          break;
        case Kind::tiny:
          c = colour();
          break;
        case Kind::stripes:
          c = ((rng() & 1) ? x : y) / period % 2 ? b : a;
          break;
        case Kind::checkerboard:
          c = (x / period + y / period) % 2 ? b : a;
          break;
        case Kind::tile:
          // Repeats in both directions with the period. For period 2 the four cells use palette
          // entries 0 and 1 in the first row and 3 and 4 in the second.
          c = kPalette[(x % period * 7 + y % period * 3) % 6];
          break;
        case Kind::photo: {  // a smooth gradient
          // Sides end at 28, so the largest values stay below 256 and the gradient has no jumps.
          uint8_t g[3] = {uint8_t(x * 5 + y), uint8_t(y * 4), uint8_t(128 + x - y)};
          setPixel(p, x, y, g);
          // Skips the shared write below the switch: g ends with this block, so c must not point
          // to it, and the pixel is already set.
          continue;
        }
        case Kind::noisy: {
          uint8_t g[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
          setPixel(p, x, y, g);
          continue;
        }
      }
      setPixel(p, x, y, c);
    }
  }
  // Writes the picture again as horizontal bands, each period rows tall: with period 2 the rows
  // run a, a, b, b.
  if (kind == Kind::stripes) {  // one direction for the whole picture
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x) setPixel(p, x, y, (y / period) % 2 ? b : a);
  }
  return p;
}

// Sheets of one picture kind (and of all kinds mixed): pictures, their copies and mirror
// images, pieces of the canvas, large one-colour areas and covered background, searched for
// with every pass combination and compared with the column-by-column reference.
TEST(CopySearch, EveryPictureKindAgreesWithTheReference) {
  const std::vector<std::pair<const char*, std::vector<Kind>>> sheets = {
      {"pixel art", {Kind::pixelArt}},
      {"one colour", {Kind::oneColour}},
      {"1 to 6 pixels", {Kind::tiny}},
      {"periodic", {Kind::stripes, Kind::checkerboard, Kind::tile}},
      {"photos", {Kind::photo}},
      {"noise", {Kind::noisy}},
      {"mixed",
       {Kind::pixelArt, Kind::oneColour, Kind::tiny, Kind::stripes, Kind::checkerboard, Kind::tile,
        Kind::photo, Kind::noisy}},
  };
  std::mt19937 rng(77);
  for (const auto& [name, kinds] : sheets) {
    for (int round = 0; round < 12; ++round) {
      Sheet s(int32_t(40 + rng() % 120), int32_t(30 + rng() % 90));
      std::vector<DecodedPicture> drawn;
      auto at = [&](int32_t limit) { return int32_t(rng() % uint32_t(limit)); };
      // Rounds 0, 3, 6 and 9 get the area, in palette entries 0 and 3 by turns. It is half the
      // canvas in each direction and starts in the first half, so it is not clipped.
      if (round % 3 == 0) {  // a large one-colour area, covered, as a full target leaves it
        DecodedPicture area = picture(uint32_t(s.canvas.width / 2), uint32_t(s.canvas.height / 2));
        for (size_t i = 0; i < area.pixels.size(); i += 3)
          std::copy_n(kPalette[round % 6], 3, &area.pixels[i]);
        s.draw(area, at(s.canvas.width / 2), at(s.canvas.height / 2));
      }
      for (int step = 0; step < 40; ++step) {
        const int what = int(rng() % 10);
        // The test for an empty list makes the first step draw, so the choices below can pick from
        // the list without a remainder by zero.
        if (what < 4 || drawn.empty()) {
          DecodedPicture p = pictureOfKind(rng, kinds[rng() % kinds.size()]);
          // About one draw in four leaves its area unmarked, which puts matching pixels in free
          // space where neither search may report them.
          s.draw(p, at(s.canvas.width), at(s.canvas.height), rng() % 4 != 0);
          drawn.push_back(std::move(p));
          continue;
        }
        if (what < 6) {
          s.draw(mirrored(drawn[rng() % drawn.size()], rng() & 1, rng() & 1), at(s.canvas.width),
                 at(s.canvas.height));
          continue;
        }
        DecodedPicture q;
        if (what == 6) {
          q = mirrored(drawn[rng() % drawn.size()], rng() & 1, rng() & 1);
        } else if (what == 7) {
          // Gives 1 to 24 pixels. The canvas is at least 40 by 30, so the window fits and the
          // limits passed for its corner stay positive.
          const int32_t w = 1 + at(std::min(int32_t(s.canvas.width), 24));
          const int32_t h = 1 + at(std::min(int32_t(s.canvas.height), 24));
          q = mirrored(
              windowOf(s.canvas, at(s.canvas.width - w + 1), at(s.canvas.height - h + 1), w, h),
              rng() & 1, rng() & 1);
        } else {
          q = pictureOfKind(rng, kinds[rng() % kinds.size()]);
        }
        for (int passes = 1; passes < 4; ++passes) {
          const bool identical = passes & 1;
          const bool mirror = passes & 2;
          expectSame(s.search(q, identical, mirror),
                     referenceSearch(s.canvas, s.fill, q, identical, mirror),
                     std::string(name) + " round " + std::to_string(round) + " step " +
                         std::to_string(step) + " " + std::to_string(q.width) + "x" +
                         std::to_string(q.height));
        }
      }
    }
  }
}

}  // namespace
}  // namespace kolamo
