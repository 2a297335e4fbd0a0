// The command line, the scan and the exit codes, through the real binary.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/native_path.h"
#include "support/run_process.h"

namespace kolamo::testing {
namespace {

// The size is given on the command line so that these runs do not depend on a screen to take it
// from.
const std::string kSize[] = {"outwidth=64", "outheight=48"};

// The size words go in front, so the words under test keep their own order and come last.
std::vector<std::string> withSize(std::vector<std::string> args) {
  args.insert(args.begin(), std::begin(kSize), std::end(kSize));
  return args;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(CommandLine, UnknownWordPrintsItsLineThenTheUsageAndFails) {
  TempDir dir;
  const ProcessResult r = runKolamo(withSize({"help"}), dir.path());
  EXPECT_EQ(r.exitCode, 2);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check: the message has to be the first output, with the usage text right behind it.
  EXPECT_EQ(r.out.rfind("Unknown argument: help\nUse: Kolamo [arg=value, arg=value, etc]\n", 0), 0u)
      << r.out;
  EXPECT_TRUE(contains(r.out,
                       "monitors [size image to monitors and align with monitor offsets]\n"
                       "\n\n"));
  EXPECT_TRUE(contains(r.out, "v120 - 14 February 2021\n"));
  EXPECT_FALSE(contains(r.out, "Scanning"));
}

TEST(CommandLine, MosaicErrorsEndWithoutTheUsageText) {
  TempDir dir;
  const ProcessResult unknown = runKolamo(withSize({"mosaic", "bogus"}), dir.path());
  EXPECT_EQ(unknown.exitCode, 2);
  // The whole output is compared, so after mosaic an unknown word must end the run with nothing
  // printed behind its line.
  EXPECT_EQ(unknown.out, "Will build mosaic\nUnknown argument: bogus\n");

  // Equal limits are already refused, since 200 is not more than 200. The word returncount does
  // not change the exit code 2.
  const ProcessResult limits = runKolamo(
      withSize({"mosaic", "minmosaicx=200", "maxmosaicx=200", "returncount"}), dir.path());
  EXPECT_EQ(limits.exitCode, 2);
  EXPECT_EQ(limits.out,
            "Will build mosaic\n"
            "## Error - maxmosaicx (200) must be more than minmosaicx (200)\n"
            "## Add argument 'YesIMeanIt' to override, but behaviour is not\n"
            "## guaranteed! :)\n");

  // The empty path leaves nothing to scan, so exit code 10 shows that the run got past the limit
  // check and stopped only at the empty list.
  const ProcessResult overridden = runKolamo(
      withSize({"mosaic", "minmosaicx=200", "maxmosaicx=200", "YesIMeanIt", "path="}), dir.path());
  EXPECT_EQ(overridden.exitCode, 10);
  EXPECT_FALSE(contains(overridden.out, "## Error"));
}

TEST(CommandLine, QuadrantConflictIsReportedAtTheSecondWord) {
  TempDir dir;
  const ProcessResult r = runKolamo(withSize({"hquadrants=12", "vquadrants=3"}), dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(
      r.out.rfind("## Error - hquadrants and vquadrants are mutually exclusive.\nUse: Kolamo", 0),
      0u);
}

TEST(CommandLine, ConfirmationsArePrintedInWordOrder) {
  TempDir dir;
  // The expected lines follow these words one for one, up to the empty path, which adds no line of
  // its own. SMALLYFIRST and Mosaic2 are here to show that letter case does not matter and that
  // Mosaic2 prints the same line as mosaic.
  const ProcessResult r = runKolamo(
      withSize({"bgfirst", "pinkalpha", "vexaspacing", "nodupes", "checkflip", "stretch",
                "skipblank", "sequential", "firstfile", "SMALLYFIRST", "Mosaic2", "path="}),
      dir.path());
  EXPECT_EQ(r.exitCode, 10);
  EXPECT_EQ(r.out,
            "Will set background color from first pixel\n"
            "Transparent parts of PNG files will be colored #FF00FF\n"
            "Using Vexa Quorbs spacing\n"
            "Will avoid placing duplicate images (slow)\n"
            "Will avoid placing flipped images (slow)\n"
            "Will stretch last image.\n"
            "Will skip blank images\n"
            "Will use sequential images if mosaic is set\n"
            "Will start from first file in file list (ascii sort)\n"
            "Will sort shorter images first.\n"
            "Will build mosaic\n"
            "\n0 files found. (0 skipped)\n"
            "Sorting file list...\n"
            "Sorting file list by shortest image...\n"
            "That's an error.\n");
}

TEST(Scan, WithoutPathTheProgramFolderIsScanned) {
  TempDir dir;
  const std::string program = (std::filesystem::path(KOLAMO_BINARY)).string();
  // The parent path comes without its last separator, so one is added: the program prints the
  // folder with a slash before its three dots.
  const std::string folder = std::filesystem::path(program).parent_path().string() + "/";
  const ProcessResult r = runKolamo(withSize({}), dir.path());
  EXPECT_TRUE(contains(r.out, "Scanning " + folder + "...\n")) << r.out;
}

TEST(Scan, AcceptsByEndingAndSkipsDotFolders) {
  TempDir dir;
  // All eleven count as pictures. The ending is matched without regard to case and without needing
  // a dot (xbmp), a hidden file is still taken, and folders are searched to any depth used here.
  for (const char* name : {"a.BMP", "b.Jpeg", "c.JFIF", "xbmp", ".hidden.png", "d.gif", "e.pcx",
                           "f.psd", "g.tga", "h.TIF", "sub/deeper/i.png"}) {
    dir.write(std::string("pics/") + name);
  }
  // Near misses and other files make up the four that are skipped.
  for (const char* name : {"a.tiff", "b.jpe", "c.webp", "notes.txt"}) {
    dir.write(std::string("pics/") + name);
  }
  // The file in the dot folder appears in neither number: 11 found and 4 skipped add up to the
  // other fifteen files alone.
  dir.write("pics/.thumbs/skipped.png");
  const ProcessResult r = runKolamo(withSize({"path=pics", "firstfile", "outfile="}), dir.path());
  EXPECT_TRUE(contains(r.out, "Scanning pics...\n\n11 files found. (4 skipped)\n")) << r.out;
}

TEST(Scan, TwoPathsAndTheSameFolderTwice) {
  TempDir dir;
  dir.write("one/a.png");
  dir.write("two/b.png");
  dir.write("two/c.png");
  // The empty path prints no line, and the folder given twice is scanned twice, so the count is 1
  // + 2 + 1 = 4.
  const ProcessResult r =
      runKolamo(withSize({"path=one", "path=", "path=two", "path=one", "outfile="}), dir.path());
  EXPECT_TRUE(
      contains(r.out, "Scanning one...\nScanning two...\nScanning one...\n\n4 files found."))
      << r.out;
}

TEST(Scan, NamesThatAreNotUtf8AreFoundAndKept) {
  TempDir dir;
  dir.write("pics/caf\xe9.png");  // Latin-1 bytes, not valid UTF-8
  const ProcessResult r =
      runKolamo(withSize({"path=pics", "firstfile", "mosaic", "maxerr=1", "outfile="}), dir.path());
  EXPECT_TRUE(contains(r.out, "\n1 files found. (0 skipped)\n")) << r.out;
}

TEST(Scan, PathLengthLimits) {
  TempDir dir;
  // File names are limited to 255 bytes, so the length is built from nested folders.
  const std::string root = dir.path() + "/p";
  // The loop stops at 771 characters or more and adds 201 at a time, so the folder ends between
  // 771 and 971. That leaves 50 to 250 for the file name, which stays within the 255 byte limit.
  std::string folder = root;
  while (folder.size() < 1021 - 250) folder += "/" + std::string(200, 'd');
  std::filesystem::create_directories(folder);
  const size_t room = 1021 - folder.size();  // name length at which folder + name is 1021
  // The ending takes four characters of the room. With a folder of 900 characters the room is 121:
  // this name has 121 characters and the next one 122, one too many.
  const std::string fits = std::string(room - 4, 'a') + ".png";
  const std::string tooLong = std::string(room - 3, 'b') + ".png";
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // program starts.
  std::ofstream(folder + "/" + fits) << "x";
  std::ofstream(folder + "/" + tooLong) << "x";
  const ProcessResult r =
      runKolamo(withSize({"path=" + dir.path() + "/p", "outfile="}), dir.path());
  // Below the folder given, the scan joins the names with its own separator.
  const std::string shown = root + native(folder.substr(root.size()) + "/" + tooLong);
  EXPECT_TRUE(contains(r.out, "*** File path too long, skipping " + shown + "\n")) << r.out;
  // The file with the long path is reported above but counted neither as found nor as skipped.
  EXPECT_TRUE(contains(r.out, "\n1 files found. (0 skipped)\n")) << r.out;
}

TEST(Scan, FolderOfTooManyCodeUnitsIsNotEntered) {
  TempDir dir;
  const std::string root = dir.path() + "/q";
  // The loop ends between 821 and 971 characters, leaving 49 to 199 for the last name. From 900, a
  // slash and 120 letters make 1021.
  std::string folder = root;
  while (folder.size() < 1021 - 200) folder += "/" + std::string(150, 'e');
  folder += "/" + std::string(1021 - folder.size() - 1, 'f');  // exactly 1021 code units
  std::filesystem::create_directories(folder);
  // This picture would be counted if the folder were entered, so the count of 0 below proves that
  // it was not.
  std::ofstream(folder + "/a.png") << "x";
  const ProcessResult r =
      runKolamo(withSize({"path=" + dir.path() + "/q", "outfile="}), dir.path());
  const std::string shown = root + native(folder.substr(root.size()));
  EXPECT_TRUE(contains(r.out, "*** PATH TOO LONG, skipping " + shown + "\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\n0 files found. (0 skipped)\n")) << r.out;
}

// A folder among names that differ from it after its own name: the order is the same on every
// system, each printing its own separator.
TEST(ListOrder, AFolderSortsAmongItsNeighboursAlikeOnEverySystem) {
  TempDir dir;
  for (const char* name : {"sub/x.png", "sub2.png", "subA.png", "subz.png", "sub!.png"}) {
    dir.write(std::string("pics/") + name);  // none is a picture: each is chosen once, in order
  }
  // The folder sorts as if its separator were a backslash, which lies between A and z in ASCII.
  // Compared as a slash, which comes before the digits, sub/x.png would move ahead of sub2.png.
  const std::vector<std::string> expected{"pics/sub!.png", "pics/sub2.png", "pics/subA.png",
                                          "pics/sub/x.png", "pics/subz.png"};
  // Unreadable files are all 0 x 0 for the size orders: the name order decides among them.
  for (const char* order : {"firstfile", "smallestfirst"}) {
    // The error limit is above the five failures this list causes, so the run gets to choose every
    // name.
    const ProcessResult r = runKolamo(withSize({"path=pics", "firstfile", "sequential", "mosaic",
                                                order, "maxerr=10", "outfile=out.bmp"}),
                                      dir.path());
    std::string chosen;
    for (size_t i = 0; i < expected.size(); ++i) {
      chosen += "Chose #" + std::to_string(i) + ": " + native(expected[i]) + "\n";
    }
    std::string got;
    // Gathers the lines that name a choice, each with its line end, so that the error messages
    // between them do not matter.
    for (size_t at = r.out.find("Chose #"); at != std::string::npos;
         at = r.out.find("Chose #", at + 1)) {
      got += r.out.substr(at, r.out.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(got, chosen) << order << "\n" << r.out;
  }
}

TEST(ExitCodes, NoPicturesFound) {
  TempDir dir;
  // The folder is never created: a path that leads nowhere gives an empty list and exit code 10,
  // not an option error.
  const ProcessResult plain = runKolamo(withSize({"path=empty"}), dir.path());
  EXPECT_EQ(plain.exitCode, 10);
  EXPECT_TRUE(
      contains(plain.out, "Scanning empty...\n\n0 files found. (0 skipped)\nThat's an error.\n"));

  // Without a terminal the pause line is printed but does not wait.
  const ProcessResult paused = runKolamo(withSize({"path=empty", "stoponerr"}), dir.path(), 20);
  EXPECT_EQ(paused.exitCode, 10);
  EXPECT_TRUE(
      contains(paused.out, "That's an error.\n\nError code 10 - Press Enter to continue.\n"));

  const ProcessResult counted =
      runKolamo(withSize({"path=empty", "returnfailed", "returncount"}), dir.path());
  // With these words the exit code is a count, and for an empty list that is 0 instead of the
  // usual 10.
  EXPECT_EQ(counted.exitCode, 0);
}

TEST(ExitCodes, SizeOrdersRefuseLongLists) {
  TempDir dir;
  // 51 files is the smallest list that is more than 50.
  for (int i = 0; i < 51; ++i) dir.write("pics/p" + std::to_string(i) + ".png");
  const ProcessResult r = runKolamo(withSize({"path=pics", "biggestfirst"}), dir.path());
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(contains(r.out,
                       "\n51 files found. (0 skipped)\n"
                       "## More than 50 files is excessive for biggest/smallest first!\n"
                       "## Every file needs to be opened and examined - this can take\n"
                       "## a very long time! Add argument 'YesIMeanIt' if you really\n"
                       "## want to do this.\n"));
  // The same 51 files pass with firstfile, so the limit belongs to the size orders and not to the
  // list.
  const ProcessResult firstOnly =
      runKolamo(withSize({"path=pics", "firstfile", "outfile="}), dir.path());
  EXPECT_FALSE(contains(firstOnly.out, "excessive"));
}

TEST(ExitCodes, OutputFileThatCannotBeOpened) {
  TempDir dir;
  dir.write("pics/a.png", "not a picture");
  // The folder nowhere does not exist, so the file cannot be opened. Code 20 keeps this apart from
  // the 10 of an empty list.
  const ProcessResult missingFolder =
      runKolamo(withSize({"path=pics", "outfile=nowhere/out.bmp"}), dir.path());
  EXPECT_EQ(missingFolder.exitCode, 20);
  EXPECT_TRUE(
      contains(missingFolder.out, "Can't open output file nowhere/out.bmp - fatal error.\n"));
}

}  // namespace
}  // namespace kolamo::testing
