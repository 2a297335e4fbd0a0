#include "catalogue/list_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/run_driver.h"
#include "app/state.h"
#include "support/bmp_file.h"
#include "support/fake_platform.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

void put16le(std::string& s, uint32_t v) {
  s += char(v);
  s += char(v >> 8);
}
void put32be(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char(v >> (8 * i));
}

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= uint8_t(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG of only its signature, IHDR and IEND: the size orders read nothing else.
std::string pngHeader(uint32_t width, uint32_t height) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr = "IHDR";
  put32be(ihdr, width);
  put32be(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  put32be(s, 13);
  s += ihdr;
  put32be(s, crc32(ihdr));
  put32be(s, 0);
  s += "IEND";
  put32be(s, crc32("IEND"));
  return s;
}

// A complete 24-bit BMP of black pixels.
std::string bmpFile(uint32_t width, uint32_t height) {
  return testing::bmpFile(
      {int32_t(width), int32_t(height), std::vector<uint8_t>(size_t(width) * height * 3, 0)});
}

// A GIF whose logical screen is screenW x screenH and whose one image is 2 x 2.
std::string gifFile(uint32_t screenW, uint32_t screenH) {
  std::string s = "GIF89a";
  put16le(s, screenW);
  put16le(s, screenH);
  s += std::string("\x80\x00\x00", 3);  // global table of 2 colours
  s += std::string("\x00\x00\x00\xff\xff\xff", 6);
  s += ',';
  put16le(s, 0);
  put16le(s, 0);
  put16le(s, 2);
  put16le(s, 2);
  s += '\0';
  s += std::string("\x02\x02\x44\x01\x00", 5);  // LZW: clear, 0, 0, 0, 0, end
  s += ';';
  return s;
}

struct SortFixture {
  testing::TempDir dir;
  FakePlatform platform;
  Kolamo k{platform};

  SortFixture() {
    dir.write("p1.png", pngHeader(40, 5));     // area 200
    dir.write("p2.bmp", bmpFile(10, 30));      // area 300
    dir.write("p3.gif", gifFile(20, 25));      // area 500 on its logical screen, 4 as an image
    dir.write("p4.png", pngHeader(30, 12));    // area 360
    dir.write("broken.png", "not a picture");  // 0 x 0
  }
  void fill(std::initializer_list<const char*> names) {
    for (const char* n : names) k.pictures.add(textFromUtf8(dir.file(n)));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < k.pictures.count(); ++i) {
      out.push_back(std::filesystem::path(osBytesFromText(k.pictures.path(i))).filename().string());
    }
    return out;
  }
};

TEST(SortPictureList, EveryOrderWithItsMessage) {
  struct Case {
    PictureOrder order;
    const char* message;
    std::vector<std::string> expected;
  };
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
    f.fill({"p2.bmp", "broken.png", "p4.png", "p1.png", "p3.gif"});
    sortPictureList(catalogueContext(f.k), c.order);
    EXPECT_EQ(f.platform.out, c.message);
    EXPECT_EQ(f.names(), c.expected) << c.message;
  }
}

TEST(SortPictureList, FilesThatCannotBeOpenedCountAsNothing) {
  for (PictureOrder order : {PictureOrder::largestFirst, PictureOrder::smallestFirst}) {
    SortFixture f;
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
  Kolamo k(p);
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
  const std::vector<std::u16string> sorted{u"d/sub!.png",  u"d/sub.png",  u"d/sub2.png",
                                           u"d/subA.png",  u"d/sub[.png", u"d/sub/x.png",
                                           u"d/sub/y.png", u"d/sub]",     u"d/suba.png"};
  for (const char16_t separator : {u'/', u'\\'}) {
    FakePlatform p;
    Kolamo k(p);
    std::vector<std::u16string> paths = sorted;
    for (auto& path : paths) std::replace(path.begin(), path.end(), u'/', separator);
    for (size_t i : {5, 8, 2, 0, 7, 3, 6, 1, 4}) k.pictures.add(paths[i]);
    sortPictureList(catalogueContext(k), PictureOrder::name);
    ASSERT_EQ(k.pictures.count(), 9);
    for (int32_t i = 0; i < 9; ++i) {
      EXPECT_EQ(k.pictures.path(i), paths[size_t(i)]) << i << " with " << char(separator);
    }
  }
}

// Equal sizes keep the name order, whatever order the scan found them in.
TEST(SortPictureList, EqualSizesKeepTheNameOrder) {
  for (PictureOrder order : {PictureOrder::largestFirst, PictureOrder::smallestFirst,
                             PictureOrder::widestFirst, PictureOrder::shortestFirst}) {
    SortFixture f;
    for (const char* name : {"sub/a.png", "sub2.png", "subA.png", "subz.png"}) {
      f.dir.write(name, pngHeader(8, 8));
    }
    f.fill({"subz.png", "sub/a.png", "p1.png", "subA.png", "sub2.png"});
    sortPictureList(catalogueContext(f.k), order);
    std::vector<std::string> got;
    for (int32_t i = 0; i < f.k.pictures.count(); ++i) {
      got.push_back(osBytesFromText(f.k.pictures.path(i)).substr(f.dir.path().size() + 1));
    }
    const std::vector<std::string> ties{"sub2.png", "subA.png", "sub/a.png", "subz.png"};
    std::vector<std::string> expected = ties;
    // p1.png is 40 x 5: larger, wider and shorter than the 8 x 8 ones.
    if (order == PictureOrder::smallestFirst) {
      expected.push_back("p1.png");
    } else {
      expected.insert(expected.begin(), "p1.png");
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(SortPictureList, EmptyAndSingleListsStayAsTheyAre) {
  FakePlatform p;
  Kolamo k(p);
  sortPictureList(catalogueContext(k), PictureOrder::largestFirst);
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
  f.fill({"p2.bmp", "broken.png", "p4.png", "p1.png", "p3.gif", "p1.png"});
  f.k.pictures.setUsed(1, true);
  sortPictureList(catalogueContext(f.k), PictureOrder::largestFirst);
  std::vector<std::string> got = f.names();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"broken.png", "p1.png", "p1.png", "p2.bmp", "p3.gif",
                                           "p4.png"}));
  // The mark travels with its entry.
  for (int32_t i = 0; i < f.k.pictures.count(); ++i) {
    EXPECT_EQ(f.k.pictures.isUsed(i), f.names()[size_t(i)] == "broken.png");
  }
}

// The run driver applies every order that was asked for, in the fixed sequence.
TEST(OrderList, TheLastOrderAppliedDecides) {
  SortFixture f;
  f.k.arguments = {u"kolamo",
                   u"smallyfirst",
                   u"biggestfirst",
                   u"firstfile",
                   textFromUtf8("path=" + f.dir.path()),
                   u"outwidth=8",
                   u"outheight=8",
                   u"maxerr=1",
                   textFromUtf8("outfile=" + f.dir.file("out.bmp"))};
  runKolamo(f.k);
  const std::string& out = f.platform.out;
  const size_t sorting = out.find(
      "\n5 files found. (0 skipped)\nSorting file list...\n"
      "Sorting file list by largest image...\n"
      "Sorting file list by shortest image...\n");
  EXPECT_NE(sorting, std::string::npos) << out;
  EXPECT_EQ(f.names(),
            (std::vector<std::string>{"broken.png", "p1.png", "p4.png", "p3.gif", "p2.bmp"}));
}

}  // namespace
}  // namespace kolamo
