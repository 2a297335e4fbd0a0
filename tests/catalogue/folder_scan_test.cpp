/*
 * Checks how scanPictureFolder turns folders into the record's PictureList, and which path lengths
 * and name endings are accepted. The scan tests describe folders in the fake platform's map, run
 * the scan over a context made from the record, and then compare the list, the skipped count, the
 * console text and, where it matters, the generator's state. The map's keys are spelled as the
 * scan joins its paths: the folder as given, the platform's separator, the name. One record can
 * serve several scans in a test, and its list and counts then add up.
 */
#include "catalogue/folder_scan.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/native_path.h"
#include "tests/catalogue/catalogue_record.h"

namespace kolamo {
namespace {

using testing::native;

// The second field is the folder flag: false here, true in the helper below.
DirectoryEntry file(Text name) { return {std::move(name), false}; }
DirectoryEntry folder(Text name) { return {std::move(name), true}; }

// Depth first means that sub is finished before its next sibling, so s.gif lands between a.png and
// c.jpg. The folder .git is not entered, which keeps never.png out. Only b.txt raises the skipped
// count; the dot entries and the folders do not.
TEST(FolderScan, DrawsOneValuePerEntryAndGoesDepthFirst) {
  FakePlatform p;
  p.virtualFolders[u"root"] = {folder(u"."),   folder(u".."),   file(u"a.png"), folder(u"sub"),
                               file(u"b.txt"), folder(u".git"), file(u"c.jpg")};
  p.virtualFolders[native(u"root/sub")] = {folder(u"."), folder(u".."), file(u"s.gif")};
  p.virtualFolders[native(u"root/.git")] = {file(u"never.png")};
  CatalogueRecord k(p);
  k.random.seed(77);
  scanPictureFolder(catalogueContext(k), u"root");
  ASSERT_EQ(k.pictures.count(), 3);
  EXPECT_EQ(k.pictures.path(0), native(u"root/a.png"));
  EXPECT_EQ(k.pictures.path(1), native(u"root/sub/s.gif"));
  EXPECT_EQ(k.pictures.path(2), native(u"root/c.jpg"));
  EXPECT_EQ(k.pictures.skippedCount, 1);
  Random expected;
  expected.seed(77);
  // Seven entries in root and three in sub make ten draws, with the dot entries, .git and b.txt
  // drawing too. A different number of draws would leave the generator elsewhere for whatever uses
  // it after the scan.
  for (int i = 0; i < 7 + 3; ++i) expected.next();
  EXPECT_EQ(k.random.state(), expected.state());
}

// Every entry knows where its part below the folder the scan started from begins, however that
// folder was written; the list order is the scan's.
TEST(FolderScan, EachEntryKnowsThePartBelowItsScannedFolder) {
  FakePlatform p;
  const Text sep(1, p.pathSeparator());
  // The scan adds a separator even to a folder that ends with one, so the second root gives
  // doubled separators in its paths and in the key of its subfolder.
  for (const Text& root : {Text(u"art"), u"art" + sep, u"." + sep + u"art"}) {
    p.virtualFolders[root] = {file(u"a.png"), folder(u"walk")};
    p.virtualFolders[root + sep + u"walk"] = {file(u"1.png")};
  }
  CatalogueRecord k(p);
  for (const Text& root : {Text(u"art"), u"art" + sep, u"." + sep + u"art"}) {
    scanPictureFolder(catalogueContext(k), root);
  }
  const std::vector<Text> paths = {
      native(u"art/a.png"),          native(u"art/walk/1.png"),
      u"art" + sep + sep + u"a.png", u"art" + sep + sep + native(u"walk/1.png"),
      native(u"./art/a.png"),        native(u"./art/walk/1.png")};
  const std::vector<Text> below = {u"a.png", native(u"walk/1.png")};
  ASSERT_EQ(k.pictures.count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(k.pictures.path(i), paths[static_cast<size_t>(i)]);
    // belowRoot is an offset into the path. For the root that ends with a separator it has to pass
    // both of them: in art//a.png the part below starts at 5.
    EXPECT_EQ(k.pictures.path(i).substr(k.pictures.belowRoot(i)),
              below[static_cast<size_t>(i % 2)]);
  }
  // A path added without a scan has no scanned folder, so the offset is 0 and the part below is
  // the whole path.
  k.pictures.add(u"loose.png");
  EXPECT_EQ(k.pictures.belowRoot(6), 0u);
}

// The first scan leaves two places free. The second enters big first and fills them there, and the
// stop has to reach the outer folder as well: x.png is not taken, and the two .txt files after it
// are not counted as skipped.
TEST(FolderScan, StopsEverywhereAtTheListCapacity) {
  FakePlatform p;
  std::vector<DirectoryEntry> many;
  for (int i = 0; i < PictureList::kCapacity - 2; ++i) many.push_back(file(u"p.png"));
  p.virtualFolders[u"big"] = many;
  p.virtualFolders[u"top"] = {folder(u"big"), file(u"x.png"),    file(u"y.png"),
                              file(u"z.png"), file(u"skip.txt"), file(u"after.txt")};
  p.virtualFolders[native(u"top/big")] = many;
  CatalogueRecord k(p);
  scanPictureFolder(catalogueContext(k), native(u"top/big"));
  scanPictureFolder(catalogueContext(k), u"top");
  EXPECT_EQ(k.pictures.count(), PictureList::kCapacity);
  EXPECT_EQ(k.pictures.skippedCount, 0);
  EXPECT_EQ(p.out, "");
}

// A folder that cannot be listed leaves the list empty and the console silent.
TEST(FolderScan, ListingErrorGoesToTheDebuggerOnly) {
  FakePlatform p;
  CatalogueRecord k(p);
  scanPictureFolder(catalogueContext(k), u"/nonexistent/folder");
  EXPECT_EQ(k.pictures.count(), 0);
  EXPECT_EQ(p.out, "");
}

TEST(FolderScan, LengthLimitsOfFoldersAndEntries) {
  FakePlatform p;
  const Text fits(1020, u'f');            // a folder of 1020 code units is entered
  const Text tooLong(1021, u'g');         // one of 1021 is not
  // 1020 units, a separator and one more give a path of 1022, the longest the scan takes. The name
  // has no picture ending, so it counts as skipped, not as too long.
  p.virtualFolders[fits] = {file(u"a")};  // only a one-unit name fits below it
  p.virtualFolders[tooLong] = {file(u"a.png")};
  const Text base(1000, u'b');
  // folder + name: 1021 is taken (a 1022-unit path), 1022 is refused, for files and folders.
  p.virtualFolders[base] = {file(Text(17, u'x') + u".png"), file(Text(18, u'y') + u".png"),
                            folder(Text(22, u'z')), file(Text(30, u'w') + u".txt")};
  CatalogueRecord k(p);
  k.random.seed(5);
  scanPictureFolder(catalogueContext(k), fits);
  scanPictureFolder(catalogueContext(k), tooLong);
  scanPictureFolder(catalogueContext(k), base);
  ASSERT_EQ(k.pictures.count(), 1);
  EXPECT_EQ(k.pictures.path(0).size(), 1022u);
  EXPECT_EQ(k.pictures.path(0), base + char16_t(testing::kSeparator) + Text(17, u'x') + u".png");
  EXPECT_EQ(k.pictures.skippedCount, 1);  // "a"; refused entries are not counted
  const std::string b = osBytesFromText(base) + testing::kSeparator;
  // The length is tested before the ending, so the .txt file is reported here and not counted as
  // skipped. A subfolder met as an entry gets the file message; the other message is for the
  // folder handed to the scan.
  EXPECT_EQ(p.out, "*** PATH TOO LONG, skipping " + osBytesFromText(tooLong) + "\n" +
                       "*** File path too long, skipping " + b + std::string(18, 'y') + ".png\n" +
                       "*** File path too long, skipping " + b + std::string(22, 'z') + "\n" +
                       "*** File path too long, skipping " + b + std::string(30, 'w') + ".txt\n");
  // The refused folder is not listed, so only the entries met draw: 1 + 4.
  Random expected;
  expected.seed(5);
  for (int i = 0; i < 1 + 4; ++i) expected.next();
  EXPECT_EQ(k.random.state(), expected.state());
}

// A listing that fails after its first entry, as a folder removed during the scan does.
class FailingListPlatform : public FakePlatform {
 public:
  std::unique_ptr<DirectoryListing> listDirectory(TextView folder) override {
    if (folder != u"flaky") return FakePlatform::listDirectory(folder);
    struct Listing : DirectoryListing {
      int step = 0;
      ListStep next(DirectoryEntry& entry) override {
        // The first call gives an entry and each later one fails, so the error comes when one
        // picture is already in the list.
        if (step++ == 0) {
          entry = {u"first.png", false};
          return ListStep::entry;
        }
        return ListStep::error;
      }
    };
    return std::make_unique<Listing>();
  }
};

TEST(FolderScan, ListingErrorKeepsWhatWasFound) {
  FailingListPlatform p;
  CatalogueRecord k(p);
  scanPictureFolder(catalogueContext(k), u"flaky");
  ASSERT_EQ(k.pictures.count(), 1);
  EXPECT_EQ(k.pictures.path(0), native(u"flaky/first.png"));
  // Exactly one line: the scan ends at the first error instead of asking the listing again.
  EXPECT_EQ(p.debugLines, (std::vector<Text>{u"Error in findnextfile\n"}));
  EXPECT_EQ(p.out, "");
}

TEST(FolderScan, TheSeparatorIsAppendedWhateverTheFolderEndsWith) {
  FakePlatform p;
  p.virtualFolders[u"./"] = {file(u"a.gif")};
  CatalogueRecord k(p);
  scanPictureFolder(catalogueContext(k), u"./");
  ASSERT_EQ(k.pictures.count(), 1);
  // The folder's text stays as written and only the added separator is the platform's, so with a
  // slash the path is .//a.gif.
  EXPECT_EQ(k.pictures.path(0), u"./" + native(u"/a.gif"));
}

TEST(PictureEnding, ComparesTheLastCharactersWithoutRegardToCase) {
  // No dot is needed before the letters, so xbmp passes.
  for (const char16_t* yes : {u"a.BMP", u"a.Jpeg", u"a.JFIF", u"xbmp", u".hidden.png", u"x.TGA",
                              u"y.tif", u"z.psd", u"w.pcx", u"v.gif", u"u.jpg"}) {
    EXPECT_TRUE(hasPictureEnding(yes)) << static_cast<char>(yes[0]);
  }
  // The last characters must be a whole ending: a.tiff fails although tif is one, and so do names
  // shorter than an ending.
  for (const char16_t* no : {u"a.tiff", u"a.jpe", u"a.webp", u"bm", u""}) {
    EXPECT_FALSE(hasPictureEnding(no));
  }
}

TEST(PictureEnding, MoreformatsAddsItsEndingsOnly) {
  for (const char16_t* name : {u"a.webp", u"b.HEIC", u"c.heif", u"d.Avif", u"xavif"}) {
    EXPECT_FALSE(hasPictureEnding(name));
    EXPECT_TRUE(hasPictureEnding(name, true));
  }
  // Near misses stay refused with the flag set, and so does a.tiff.
  for (const char16_t* name : {u"a.heics", u"a.avi", u"a.web", u"a.tiff"}) {
    EXPECT_FALSE(hasPictureEnding(name, true));
  }
  EXPECT_TRUE(hasPictureEnding(u"a.png", true));
}

TEST(PictureList, KeepsPathsWholeAndMarksApart) {
  PictureList list;
  EXPECT_TRUE(list.add(u"\u00e9t\u00e9.png"));  // a first character above 0x7F stays intact
  // 1023 units is the longest path the list holds. The refused one takes no place, so the next
  // path gets index 1.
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
