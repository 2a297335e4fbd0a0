/*
 * Checks the orders of sortPictureList, the console message of each, and what happens to ties,
 * unreadable files and marks. The size tests write small files of known dimensions through the
 * fixture, fill the list in a mixed order, sort it through a context and read the names back. The
 * name tests use invented paths, as only the text counts there. The list is sorted in place, so
 * the expected order is read from the same record that was filled.
 */
#include "catalogue/list_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/fake_platform.h"
#include "tests/catalogue/catalogue_record.h"
#include "tests/catalogue/sort_fixture.h"

namespace kolamo {
namespace {

using SortFixture = SortFixtureOf<CatalogueRecord>;

TEST(SortPictureList, EveryOrderWithItsMessage) {
  struct Case {
    PictureOrder order;
    const char* message;
    std::vector<std::string> expected;
  };
  // The areas are p1 200, p2 300, p4 360 and p3 500; the widths 40, 10, 30 and 20; the heights 5,
  // 30, 12 and 25. p3.gif leads the largest because its logical screen of 20 x 25 counts; its 2 x
  // 2 image would put it behind p1.png. broken.png has no readable size and counts as 0 x 0.
  const Case cases[] = {
      {PictureOrder::name,
       "Sorting file list...\n",
       {"broken.png", "p1.png", "p2.bmp", "p3.gif", "p4.png"}},
      {PictureOrder::largestFirst,
       "Sorting file list by largest image...\n",
       {"p3.gif", "p4.png", "p2.bmp", "p1.png", "broken.png"}},
      {PictureOrder::smallestFirst,
       "Sorting file list by smallest image...\n",
       {"broken.png", "p1.png", "p2.bmp", "p4.png", "p3.gif"}},
      {PictureOrder::widestFirst,
       "Sorting file list by widest image...\n",
       {"p1.png", "p4.png", "p3.gif", "p2.bmp", "broken.png"}},
      {PictureOrder::narrowestFirst,
       "Sorting file list by narrowest image...\n",
       {"broken.png", "p2.bmp", "p3.gif", "p4.png", "p1.png"}},
      {PictureOrder::tallestFirst,
       "Sorting file list by tallest image...\n",
       {"p2.bmp", "p3.gif", "p4.png", "p1.png", "broken.png"}},
      {PictureOrder::shortestFirst,
       "Sorting file list by shortest image...\n",
       {"broken.png", "p1.png", "p4.png", "p3.gif", "p2.bmp"}},
  };
  for (const Case& c : cases) {
    SortFixture f;
    // This order matches none of the expected ones, so a sort that did nothing would fail in each
    // case.
    f.fill({"p2.bmp", "broken.png", "p4.png", "p1.png", "p3.gif"});
    sortPictureList(catalogueContext(f.k), c.order);
    EXPECT_EQ(f.platform.out, c.message);
    EXPECT_EQ(f.names(), c.expected) << c.message;
  }
}

TEST(SortPictureList, FilesThatCannotBeOpenedCountAsNothing) {
  for (PictureOrder order : {PictureOrder::largestFirst, PictureOrder::smallestFirst}) {
    SortFixture f;
    // A missing file stays in the list with an area of 0, so it comes last behind 360 and 200, or
    // first before them.
    f.fill({"p1.png", "gone.png", "p4.png"});  // gone.png does not exist
    sortPictureList(catalogueContext(f.k), order);
    const std::vector<std::string> expected =
        order == PictureOrder::largestFirst
            ? std::vector<std::string>{"p4.png", "p1.png", "gone.png"}
            : std::vector<std::string>{"gone.png", "p1.png", "p4.png"};
    EXPECT_EQ(f.names(), expected);
  }
}

TEST(SortPictureList, NameOrderIsByUtf16CodeUnit) {
  FakePlatform p;
  CatalogueRecord k(p);
  // U+FF01 is a single code unit above the surrogates that carry U+1F600.
  const std::vector<Text> sorted{u"d/B.jpg", u"d/a",          u"d/a.jpg",      u"d/ab.jpg",
                                 u"d/z.png", u"d/\u00e9.png", u"d/\U0001F600", u"d/\uFF01"};
  for (size_t i : {4, 1, 7, 3, 0, 6, 2, 5}) k.pictures.add(sorted[i]);
  sortPictureList(catalogueContext(k), PictureOrder::name);
  ASSERT_EQ(k.pictures.count(), 8);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(k.pictures.path(i), sorted[size_t(i)]) << i;
}

// '/' (below the digits and capitals) is compared as the backslash (above them), so a folder
// sorts among its neighbours alike whichever separator the system joined the paths with.
TEST(SortPictureList, SeparatorsCompareAsTheBackslash) {
  // The characters after sub rise from ! through the dot, 2, A and [ to the backslash (5C), then ]
  // and a. Compared as itself, the slash (2F) would put the files of sub between sub.png and
  // sub2.png.
  const std::vector<std::u16string> sorted{u"d/sub!.png",  u"d/sub.png",  u"d/sub2.png",
                                           u"d/subA.png",  u"d/sub[.png", u"d/sub/x.png",
                                           u"d/sub/y.png", u"d/sub]",     u"d/suba.png"};
  for (const char16_t separator : {u'/', u'\\'}) {
    FakePlatform p;
    CatalogueRecord k(p);
    std::vector<std::u16string> paths = sorted;
    for (auto& path : paths) std::replace(path.begin(), path.end(), u'/', separator);
    for (size_t i : {5, 8, 2, 0, 7, 3, 6, 1, 4}) k.pictures.add(paths[i]);
    sortPictureList(catalogueContext(k), PictureOrder::name);
    ASSERT_EQ(k.pictures.count(), 9);
    for (int32_t i = 0; i < 9; ++i) {
      // The paths come back with the separator they were added with: the replacement is for
      // comparing only and does not reach the stored text.
      EXPECT_EQ(k.pictures.path(i), paths[size_t(i)]) << i << " with " << char(separator);
    }
  }
}

// Equal sizes keep the name order, whatever order the scan found them in.
TEST(SortPictureList, EqualSizesKeepTheNameOrder) {
  for (PictureOrder order : {PictureOrder::largestFirst, PictureOrder::smallestFirst,
                             PictureOrder::widestFirst, PictureOrder::shortestFirst}) {
    SortFixture f;
    // The four names differ first after sub, and their files all have an area of 64, so only the
    // name can order them.
    for (const char* name : {"sub/a.png", "sub2.png", "subA.png", "subz.png"}) {
      f.dir.write(name, pngHeader(8, 8));
    }
    f.fill({"subz.png", "sub/a.png", "p1.png", "subA.png", "sub2.png"});
    sortPictureList(catalogueContext(f.k), order);
    std::vector<std::string> got;
    for (int32_t i = 0; i < f.k.pictures.count(); ++i) {
      // names() would keep just the last part and lose sub/, so the temporary folder and the
      // separator after it are cut off here instead.
      got.push_back(osBytesFromText(f.k.pictures.path(i)).substr(f.dir.path().size() + 1));
    }
    const std::vector<std::string> ties{"sub2.png", "subA.png", "sub/a.png", "subz.png"};
    std::vector<std::string> expected = ties;
    // p1.png is 40 x 5: larger, wider and shorter than the 8 x 8 ones.
    if (order == PictureOrder::smallestFirst) {
      // An area of 200 puts p1.png behind the 64 of the others. The ties still run upwards by
      // name, so this order is not the largest-first one reversed.
      expected.push_back("p1.png");
    } else {
      expected.insert(expected.begin(), "p1.png");
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(SortPictureList, EmptyAndSingleListsStayAsTheyAre) {
  FakePlatform p;
  CatalogueRecord k(p);
  sortPictureList(catalogueContext(k), PictureOrder::largestFirst);
  // The message is printed even when there is nothing to sort. It is checked before the second
  // sort prints its own.
  EXPECT_EQ(p.out, "Sorting file list by largest image...\n");
  EXPECT_EQ(k.pictures.count(), 0);
  k.pictures.add(u"only/one.png");
  sortPictureList(catalogueContext(k), PictureOrder::name);
  ASSERT_EQ(k.pictures.count(), 1);
  EXPECT_EQ(k.pictures.path(0), u"only/one.png");
}

TEST(SortPictureList, ShorterBeforeTallerWhateverTheWidth) {
  SortFixture f;
  f.dir.write("tall.png", pngHeader(50, 100));
  f.dir.write("wide.png", pngHeader(100, 50));
  f.fill({"tall.png", "wide.png"});
  sortPictureList(catalogueContext(f.k), PictureOrder::shortestFirst);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"wide.png", "tall.png"}));
}

TEST(SortPictureList, EntriesStayWhole) {
  SortFixture f;
  // p1.png is listed twice, and both entries must survive the sort.
  f.fill({"p2.bmp", "broken.png", "p4.png", "p1.png", "p3.gif", "p1.png"});
  // Index 1 is broken.png, which largest first moves to the end, so a mark left at its old index
  // would show up on another file.
  f.k.pictures.setUsed(1, true);
  sortPictureList(catalogueContext(f.k), PictureOrder::largestFirst);
  std::vector<std::string> got = f.names();
  // Sorting a copy of the names leaves the list alone and checks only that no entry was lost,
  // doubled or mixed up.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"broken.png", "p1.png", "p1.png", "p2.bmp", "p3.gif",
                                           "p4.png"}));
  // The mark travels with its entry.
  for (int32_t i = 0; i < f.k.pictures.count(); ++i) {
    EXPECT_EQ(f.k.pictures.isUsed(i), f.names()[size_t(i)] == "broken.png");
  }
}

}  // namespace
}  // namespace kolamo
