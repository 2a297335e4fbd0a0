#include "catalogue/folder_scan.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "platform/fake_platform.h"

namespace kolamo {
namespace {

DirectoryEntry file(Text name) { return {std::move(name), false}; }
DirectoryEntry folder(Text name) { return {std::move(name), true}; }

TEST(FolderScan, DrawsOneValuePerEntryAndGoesDepthFirst) {
  FakePlatform p;
  p.virtualFolders[u"root"] = {folder(u"."), folder(u".."), file(u"a.png"), folder(u"sub"),
                               file(u"b.txt"), folder(u".git"), file(u"c.jpg")};
  p.virtualFolders[u"root/sub"] = {folder(u"."), folder(u".."), file(u"s.gif")};
  p.virtualFolders[u"root/.git"] = {file(u"never.png")};
  Kolamo k(p);
  k.random.seed(77);
  scanPictureFolder(k, u"root");
  ASSERT_EQ(k.pictures.count(), 3);
  EXPECT_EQ(k.pictures.path(0), u"root/a.png");
  EXPECT_EQ(k.pictures.path(1), u"root/sub/s.gif");
  EXPECT_EQ(k.pictures.path(2), u"root/c.jpg");
  EXPECT_EQ(k.pictures.skippedCount, 1);
  Random expected;
  expected.seed(77);
  for (int i = 0; i < 7 + 3; ++i) expected.next();
  EXPECT_EQ(k.random.state(), expected.state());
}

TEST(FolderScan, StopsEverywhereAtTheListCapacity) {
  FakePlatform p;
  std::vector<DirectoryEntry> many;
  for (int i = 0; i < PictureList::kCapacity - 2; ++i) many.push_back(file(u"p.png"));
  p.virtualFolders[u"big"] = many;
  p.virtualFolders[u"top"] = {folder(u"big"), file(u"x.png"), file(u"y.png"), file(u"z.png"),
                              file(u"skip.txt"), file(u"after.txt")};
  p.virtualFolders[u"top/big"] = many;
  Kolamo k(p);
  scanPictureFolder(k, u"top/big");
  scanPictureFolder(k, u"top");
  EXPECT_EQ(k.pictures.count(), PictureList::kCapacity);
  EXPECT_EQ(k.pictures.skippedCount, 0);
  EXPECT_EQ(p.out, "");
}

TEST(FolderScan, ListingErrorGoesToTheDebuggerOnly) {
  FakePlatform p;
  Kolamo k(p);
  scanPictureFolder(k, u"/nonexistent/folder");
  EXPECT_EQ(k.pictures.count(), 0);
  EXPECT_EQ(p.out, "");
}

TEST(PictureEnding, ComparesTheLastCharactersWithoutRegardToCase) {
  for (const char16_t* yes : {u"a.BMP", u"a.Jpeg", u"a.JFIF", u"xbmp", u".hidden.png", u"x.TGA",
                              u"y.tif", u"z.psd", u"w.pcx", u"v.gif", u"u.jpg"}) {
    EXPECT_TRUE(hasPictureEnding(yes)) << static_cast<char>(yes[0]);
  }
  for (const char16_t* no : {u"a.tiff", u"a.jpe", u"a.webp", u"bm", u""}) {
    EXPECT_FALSE(hasPictureEnding(no));
  }
}

TEST(PictureList, KeepsPathsWholeAndMarksApart) {
  PictureList list;
  EXPECT_TRUE(list.add(u"\u00e9t\u00e9.png"));  // a first character above 0x7F stays intact
  EXPECT_FALSE(list.add(Text(1024, u'a')));
  EXPECT_TRUE(list.add(Text(1023, u'a')));
  list.setUsed(0, true);
  EXPECT_EQ(list.path(0), u"\u00e9t\u00e9.png");
  EXPECT_FALSE(list.isAvailable(0));
  EXPECT_TRUE(list.isAvailable(1));
  list.clearAllMarks();
  EXPECT_TRUE(list.isAvailable(0));
}

}  // namespace
}  // namespace kolamo
