/*
 * Runs words through the real parser over a fake platform and compares the resulting settings, the
 * printed text and whether the run is ending. Parsed does the shared work: it sets the screen,
 * puts a program path before the words and parses, so a test only reads the results. Tables pair
 * accepted words with near misses, because the matching rule differs between keywords: some accept
 * trailing characters, others need the exact word or value. The later tests call the helpers for
 * integers, the program folder, the random seed and the random generator directly.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <array>

#include "app/run_driver.h"
#include "app/state.h"
#include "support/fake_platform.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

// One finished parse per object. platform is declared before k because k is built on it, and
// members are initialised in declaration order.
struct Parsed {
  FakePlatform platform;
  Kolamo k{platform};
  explicit Parsed(std::vector<Text> words, ScreenSize screen = {1920, 1080}) {
    // The screen has to be set before the parse, which takes the default output size from it.
    platform.screen = screen;
    // The first argument is the program's own path. It is not matched as a keyword but yields
    // programFolder, "/opt/kolamo/bin/" here.
    k.arguments.push_back(u"/opt/kolamo/bin/kolamo");
    for (Text& w : words) k.arguments.push_back(std::move(w));
    parseCommandLine(k);
  }
};

TEST(ParseCommandLine, DefaultsComeFromTheMachine) {
  Parsed p({});
  const Settings& s = p.k.settings;
  EXPECT_FALSE(p.k.ending());
  EXPECT_EQ(p.platform.out, "");
  EXPECT_EQ(s.outputWidth, 1920);
  EXPECT_EQ(s.outputHeight, 1080);
  EXPECT_EQ(s.outputPath, u"Backdrop.bmp");
  EXPECT_EQ(p.k.programFolder, u"/opt/kolamo/bin/");
  EXPECT_EQ(s.minMosaicWidth, 160);
  EXPECT_EQ(s.minMosaicHeight, 120);
  EXPECT_EQ(s.maxMosaicWidth, 999999);
  EXPECT_EQ(s.maxScale, 99999);
  EXPECT_EQ(s.maxErrors, 6);
  EXPECT_FALSE(s.setWallpaper);
}

TEST(ParseCommandLine, TheDefaultOutputIsLookedForOnlyWithoutOutfile) {
  struct Case {
    std::vector<Text> words;
    Text path;
    // How often the platform was asked for the default output path.
    int asked;
  };
  const Case cases[] = {{{}, u"Backdrop.bmp", 1},
                        {{u"outfile=mine.bmp"}, u"mine.bmp", 0},
                        {{u"outfile="}, u"", 0},
                        {{u"outfile=mine.bmp", u"outfile="}, u"", 0}};
  // An empty outfile= still counts as given: the path ends up empty and the platform is not asked.
  // So an empty path alone cannot tell whether outfile= was present.
  for (const Case& c : cases) {
    Parsed p(c.words);
    EXPECT_EQ(p.k.settings.outputPath, c.path);
    EXPECT_EQ(p.platform.defaultOutputAsked, c.asked);
  }
}

// Case is ignored and characters after the keyword are too, so "Mosaic2" acts as "mosaic". A word
// shorter than the keyword does not match.
TEST(ParseCommandLine, MatchingTakesTheFirstKeywordTheWordBeginsWith) {
  EXPECT_TRUE(Parsed({u"MOSAIC"}).k.settings.mosaic);
  EXPECT_TRUE(Parsed({u"Mosaic2"}).k.settings.mosaic);
  EXPECT_TRUE(Parsed({u"SERVER"}).k.settings.serverMode);
  EXPECT_TRUE(Parsed({u"backgroundx"}).k.settings.setWallpaper);
  EXPECT_TRUE(Parsed({u"stoponerror"}).k.settings.stopOnError);
  // "firstfill" and "firstfile" differ only in their last letter, so both flags are checked.
  Parsed fill({u"firstfill"});
  EXPECT_TRUE(fill.k.settings.firstFill);
  EXPECT_FALSE(fill.k.settings.firstFile);
  Parsed shortWord({u"backgroun"});
  EXPECT_TRUE(shortWord.k.ending());
  // rfind with position 0 can only match at the start, so this tests that the output begins with
  // the message and goes straight on to the usage text.
  EXPECT_EQ(shortWord.platform.out.rfind("Unknown argument: backgroun\nUse: Kolamo", 0), 0u);
}

// atlas= comes after every other keyword: it takes only words that matched none of them, so a
// word such as "fillbuf=atlas=x" still sets the fill-buffer file, and nothing is printed for it.
TEST(ParseCommandLine, AtlasTakesOnlyWordsNoOtherKeywordTakes) {
  struct Case {
    Text word;
    Text atlasPath;
    bool optionError;
  };
  const std::vector<Case> cases = {
      {u"atlas=sheet.json", u"sheet.json", false},
      {u"ATLAS=Sheet.JSON", u"Sheet.JSON", false},
      {u"atlas=", u"", false},
      {u"atlas", u"", true},
      {u"atlasx=a.json", u"", true},
  };
  // The keyword includes its '=': "atlas" alone and "atlasx=a.json" match nothing and end the run,
  // while "atlas=" is accepted with an empty path. The value keeps its case, as Sheet.JSON shows.
  for (const Case& c : cases) {
    Parsed p({c.word, u"outwidth=10", u"outheight=10"});
    EXPECT_EQ(p.k.settings.atlasPath, c.atlasPath);
    EXPECT_EQ(p.k.ending(), c.optionError);
    if (!c.optionError) {
      EXPECT_EQ(p.platform.out, "");
    }
  }
  // fillbuf= takes the rest of the word as it stands, including a second '='.
  Parsed fill({u"fillbuf=atlas=x.json"});
  EXPECT_EQ(fill.k.settings.fillBufferPath, u"atlas=x.json");
  EXPECT_EQ(fill.k.settings.atlasPath, u"");
  EXPECT_EQ(Parsed({u"path=atlas=x"}).k.settings.atlasPath, u"");
}

// Unlike the keywords matched by their beginning, these must equal the whole word, though case is
// still ignored. Otherwise "fill" would also take "fillx", and "fillbuf" without its '='.
TEST(ParseCommandLine, RegionCoverWordsTakeOnlyTheWholeWord) {
  struct Case {
    Text word;
    RegionCover cover;
    bool optionError;
  };
  const std::vector<Case> cases = {
      {u"centre", RegionCover::centre, false},  {u"CENTER", RegionCover::centre, false},
      {u"fill", RegionCover::fill, false},      {u"BlurFill", RegionCover::blurFill, false},
      {u"centred", RegionCover::topLeft, true}, {u"fillx", RegionCover::topLeft, true},
      {u"fillbuf", RegionCover::topLeft, true}, {u"blurfill2", RegionCover::topLeft, true},
  };
  for (const Case& c : cases) {
    Parsed p({c.word, u"outwidth=10", u"outheight=10"});
    // topLeft is the value that remains when no cover word was accepted, so the refused words
    // expect it as well.
    EXPECT_EQ(p.k.settings.regionCover, c.cover) << osBytesFromText(c.word);
    EXPECT_EQ(p.k.ending(), c.optionError) << osBytesFromText(c.word);
  }
  // The words that matched before keep their meaning.
  Parsed dump({u"fillbuf=fill", u"outwidth=10", u"outheight=10"});
  EXPECT_EQ(dump.k.settings.fillBufferPath, u"fill");
  EXPECT_EQ(dump.k.settings.regionCover, RegionCover::topLeft);
  EXPECT_TRUE(Parsed({u"firstfill"}).k.settings.firstFill);
}

// Exactly six digits are needed, in either case, with an optional '#' before them; five, seven or
// a letter past f are refused. The digits read as one number, so 336699 gives 0x336699.
TEST(ParseCommandLine, BackgroundColourIsSixHexDigits) {
  struct Case {
    Text word;
    uint32_t colour;
    bool optionError;
  };
  const std::vector<Case> cases = {
      {u"bgcolour=336699", 0x336699, false},
      {u"BGCOLOR=#A0b0C0", 0xA0B0C0, false},
      {u"bgcolour=000000", 0, false},
      {u"bgcolour=12345", 0, true},
      {u"bgcolour=1234567", 0, true},
      {u"bgcolor=33669g", 0, true},
      {u"bgcolour=", 0, true},
  };
  for (const Case& c : cases) {
    Parsed p({c.word, u"outwidth=10", u"outheight=10"});
    EXPECT_EQ(p.k.ending(), c.optionError) << osBytesFromText(c.word);
    if (c.optionError) continue;
    EXPECT_EQ(p.k.settings.backgroundColour, c.colour);
    // Black is stored as 0, so a separate flag records that a colour was given at all.
    EXPECT_TRUE(p.k.settings.backgroundGiven);
  }
  // The colour is echoed in upper case, however it was typed.
  Parsed shown({u"bgcolour=a0B0c0", u"outwidth=10", u"outheight=10"});
  EXPECT_EQ(shown.platform.out, "Will set background color to #A0B0C0\n");
  // A bad colour does not stop the parse: the following mosaic word is still handled and prints
  // its line after the error.
  Parsed bad({u"bgcolour=red", u"mosaic", u"outwidth=10", u"outheight=10"});
  EXPECT_EQ(bad.platform.out,
            "## Error - bgcolour= takes a colour as six hexadecimal digits (RRGGBB), not \"red\".\n"
            "Will build mosaic\n");
}

// Each item is a size followed by a signed position, and is stored as edges relative to the first
// item. In the third case 800x600+900+50 is moved by the first one's 100 and 50: left 900 - 100 =
// 800, right 800 + 800 = 1600, top 0, bottom 600.
TEST(ParseCommandLine, MonitorLayoutListsRectanglesWithThePrimaryAtTheOrigin) {
  struct Case {
    Text value;
    std::vector<MonitorRect> rects;  // empty: an option error
  };
  const std::vector<Case> cases = {
      {u"1920x1080+0+0", {{0, 0, 1920, 1080}}},
      {u"1920x1080+0+0,1280x1024-1280+0", {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}}},
      {u"800X600+100+50,800x600+900+50", {{0, 0, 800, 600}, {800, 0, 1600, 600}}},
      {u"1920x1080", {}},
      {u"1920x1080+0", {}},
      {u"1920x1080+0+0,", {}},
      {u"0x1080+0+0", {}},
      {u"1920x1080+0+0x", {}},
      {u"1920x1080++0+0", {}},
      {u"2000000x10+0+0", {}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    Parsed p({u"monitorlayout=" + c.value, u"outwidth=10", u"outheight=10"});
    EXPECT_EQ(p.k.ending(), c.rects.empty()) << osBytesFromText(c.value);
    // One bad item empties the whole list, as the trailing comma shows after a good first
    // rectangle. The check is an ASSERT because the loop below indexes c.rects by the parsed size.
    ASSERT_EQ(p.k.settings.monitorLayout.size(), c.rects.empty() ? 0 : c.rects.size());
    for (size_t i = 0; i < p.k.settings.monitorLayout.size(); ++i) {
      const MonitorRect& r = p.k.settings.monitorLayout[i];
      const MonitorRect& e = c.rects[i];
      // The outer parentheses keep the macro from splitting its arguments at the commas inside the
      // braces.
      EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}),
                (std::array{e.left, e.top, e.right, e.bottom}))
          << osBytesFromText(c.value) << " monitor " << i;
    }
  }
  // Without a known screen the primary's size is the output's.
  Parsed unknown({u"monitorlayout=640x480+0+0"}, {0, 0});
  EXPECT_FALSE(unknown.k.ending());
  EXPECT_EQ(unknown.k.settings.outputWidth, 640);
  EXPECT_EQ(unknown.k.settings.outputHeight, 480);
}

// The photo keywords come after every other one and print nothing; "colormanage" begins with
// "color", so it keeps asking for colour pictures, as it always did.
TEST(ParseCommandLine, PhotoKeywordsTakeOnlyWordsNoOtherKeywordTakes) {
  struct Case {
    Text word;
    bool autorotate;
    bool colourManage;
    bool moreFormats;
    bool requireColour;
    bool optionError;
  };
  const std::vector<Case> cases = {
      {u"autorotate", true, false, false, false, false},
      {u"AutoRotated", true, false, false, false, false},
      {u"colourmanage", false, true, false, false, false},
      {u"COLOURMANAGED", false, true, false, false, false},
      {u"moreformats", false, false, true, false, false},
      {u"MoreFormatsPlease", false, false, true, false, false},
      {u"colormanage", false, false, false, true, false},
      {u"autorotat", false, false, false, false, true},
      {u"colourman", false, false, false, false, true},
      {u"moreformat", false, false, false, false, true},
  };
  // A word that lacks the keyword's last letter, such as "autorotat", is an option error, while
  // extra letters are accepted. "colourman" fails too, so "colour" with a u is no keyword of its
  // own.
  for (const Case& c : cases) {
    Parsed p({c.word, u"outwidth=10", u"outheight=10"});
    EXPECT_EQ(p.k.settings.autorotate, c.autorotate);
    EXPECT_EQ(p.k.settings.colourManage, c.colourManage);
    EXPECT_EQ(p.k.settings.moreFormats, c.moreFormats);
    EXPECT_EQ(p.k.settings.requireColour, c.requireColour);
    EXPECT_EQ(p.k.ending(), c.optionError);
    if (!c.optionError) {
      EXPECT_EQ(p.platform.out, "");
    }
  }
}

// The value must match a whole name, ignoring case: "csss" is refused although it begins with
// "css". hash is also what remains after a refused value, so only the option error tells "hash"
// and "json" apart.
TEST(ParseCommandLine, FrameFormatNamesTheAtlasLayout) {
  struct Case {
    Text word;
    FrameFormat format;
    bool optionError;
  };
  const std::vector<Case> cases = {
      {u"frameformat=hash", FrameFormat::hash, false},
      {u"frameformat=ARRAY", FrameFormat::array, false},
      {u"frameformat=libGDX", FrameFormat::libgdx, false},
      {u"frameformat=css", FrameFormat::css, false},
      {u"frameformat=json", FrameFormat::hash, true},
      {u"frameformat=csss", FrameFormat::hash, true},
      {u"frameformat=", FrameFormat::hash, true},
  };
  for (const Case& c : cases) {
    Parsed p({c.word, u"outwidth=10", u"outheight=10"});
    EXPECT_EQ(p.k.settings.frameFormat, c.format) << osBytesFromText(c.word);
    EXPECT_EQ(p.k.ending(), c.optionError) << osBytesFromText(c.word);
  }
  // atlas= does not take the word.
  EXPECT_EQ(Parsed({u"atlas=frameformat=css"}).k.settings.frameFormat, FrameFormat::hash);
}

// Words are applied from left to right, and where two set the same field the later one stays.
TEST(ParseCommandLine, LaterWordsOverrideEarlierOnes) {
  EXPECT_EQ(Parsed({u"noscale", u"maxscale=50"}).k.settings.maxScale, 50);
  EXPECT_EQ(Parsed({u"maxscale=50", u"noscale"}).k.settings.maxScale, -1);
  Parsed bgThenPink({u"bgfirst", u"pinkalpha"});
  EXPECT_EQ(bgThenPink.k.settings.backgroundColour, 0xFF00FFu);
  Parsed pinkThenBg({u"pinkalpha", u"bgfirst"});
  // bgfirst stores a value above the 24 bits that bgcolour= can produce. It replaces only the
  // colour; the pinkAlpha flag set by the earlier word stays on.
  EXPECT_EQ(pinkThenBg.k.settings.backgroundColour, 0x80000000u);
  EXPECT_TRUE(pinkThenBg.k.settings.pinkAlpha);
  EXPECT_EQ(Parsed({u"filename", u"alwaysfilename"}).k.settings.captionMode, 3);
  Parsed twice({u"hquadrants=12", u"hquadrants=3[11]"});
  EXPECT_FALSE(twice.k.ending());
  // The setting keeps the text of the last word, brackets included, not a parsed number.
  EXPECT_EQ(*twice.k.settings.hQuadrants, u"3[11]");
}

// Numbers get no range check here: -5 is kept, "abc" becomes 0, and " +600x" becomes 600 because
// the space is skipped and reading stops at x.
TEST(ParseCommandLine, ValuesAreTakenAsTheyStand) {
  Parsed p({u"outwidth=800", u"outheight= +600x", u"minwidth=-5", u"outfile=My Pictures/out.bmp",
            u"fillbuf=", u"hwnd=123456789012", u"filedelay=abc", u"maxerr=0"});
  const Settings& s = p.k.settings;
  EXPECT_EQ(s.outputWidth, 800);
  EXPECT_EQ(s.outputHeight, 600);
  EXPECT_EQ(s.minInputWidth, -5);
  EXPECT_EQ(s.outputPath, u"My Pictures/out.bmp");
  EXPECT_EQ(s.fillBufferPath, u"");
  EXPECT_EQ(s.fileDelayMs, 0);
  EXPECT_EQ(s.maxErrors, 0);
}

TEST(ParseIntegerValue, ReadsLikeTheRuntimesConversion) {
  // Leading white space is skipped, then one sign, then digits up to the first other character;
  // with no digit there the result is 0, as for "- 3". Values out of range stop at the 32-bit
  // limits. The minimum is written as a subtraction because 2147483648 does not fit an int.
  const std::pair<const char16_t*, int32_t> cases[] = {
      {u"123", 123},
      {u"", 0},
      {u"  42", 42},
      {u"-7", -7},
      {u"+9z", 9},
      {u"x9", 0},
      {u"- 3", 0},
      {u"99999999999", 2147483647},
      {u"-99999999999", -2147483647 - 1},
      {u"\t\n15", 15},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(parseIntegerValue(text), value) << osBytesFromText(text);
}

// The result keeps its final separator, and is "." when there is none. With '\\' as the separator
// a '/' ends a folder too, but with '/' a backslash is an ordinary character. A drive colon does
// not count.
TEST(ProgramFolder, IsTheDirectoryPartOrTheCurrentFolder) {
  EXPECT_EQ(programFolderOf(u"kolamo", u'/'), u".");
  EXPECT_EQ(programFolderOf(u"./kolamo", u'/'), u"./");
  EXPECT_EQ(programFolderOf(u"/usr/local/bin/kolamo", u'/'), u"/usr/local/bin/");
  // The folder part is 301 characters long here and is cut to 255.
  EXPECT_EQ(programFolderOf(Text(300, u'a') + u"/k", u'/').size(), 255u);
  EXPECT_EQ(programFolderOf(u"back\\slash", u'/'), u".");
  EXPECT_EQ(programFolderOf(u"C:\\Tools\\kolamo.exe", u'\\'), u"C:\\Tools\\");
  EXPECT_EQ(programFolderOf(u"C:/Tools/kolamo.exe", u'\\'), u"C:/Tools/");
  EXPECT_EQ(programFolderOf(u"C:kolamo.exe", u'\\'), u".");
}

// The ratio is exact: 1024 * 3 = 768 * 4, but 1280 * 3 = 3840 is not 1024 * 4 = 4096. An unknown
// screen of 0 x 0 would satisfy the same equation, yet it keeps the option.
TEST(Force43, IsDroppedOnAScreenThatIsAlready4To3) {
  Parsed square({u"force43"}, {1024, 768});
  EXPECT_FALSE(square.k.settings.force43);
  EXPECT_EQ(square.platform.out, "Primary monitor is already 4:3, not enforcing ratio.\n");
  EXPECT_FALSE(Parsed({u"force43"}, {1600, 1200}).k.settings.force43);
  EXPECT_TRUE(Parsed({u"force43"}, {1280, 1024}).k.settings.force43);
  EXPECT_TRUE(Parsed({u"force43", u"outwidth=10", u"outheight=10"}, {0, 0}).k.settings.force43);
}

TEST(ParseCommandLine, UsageTextHasItsSixtyLines) {
  // "/?" has no meaning of its own; it is an unknown word, which is why the usage text comes with
  // the option error status.
  Parsed p({u"/?"});
  const std::string& out = p.platform.out;
  EXPECT_EQ(p.k.exitStatus, exitNumber(ExitCode::optionError));
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  // The unknown-argument line, 59 usage lines and the credit line with its two leading breaks.
  EXPECT_EQ(lines, 1u + 59u + 3u);
  EXPECT_NE(out.find("maxmosaicy=[minimum height of one mosaic image]\n"), std::string::npos);
  EXPECT_EQ(out.find("vexaspacing"), std::string::npos);
}

// The map is written whole at the end of the run: until then the old one stays as it was.
TEST(ParseCommandLine, TheMapFileIsLeftAsItWas) {
  testing::TempDir dir;
  dir.write("index.map", "old lines\r\n");
  Parsed p({Text(u"map=") + textFromUtf8(dir.file("index.map"))});
  EXPECT_EQ(p.platform.out, "Will generate image map for mosaic\n");
  EXPECT_EQ(dir.read("index.map"), "old lines\r\n");
  Parsed missing({Text(u"map=") + textFromUtf8(dir.file("new.map"))});
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.map")));
}

// Parsing only records the path, so a folder that does not exist goes unnoticed at this stage.
TEST(ParseCommandLine, MapFileThatCannotBeCreatedIsNoErrorHere) {
  Parsed p({u"map=/nonexistent/folder/index.map"});
  EXPECT_EQ(p.platform.out, "Will generate image map for mosaic\n");
  EXPECT_FALSE(p.k.ending());
  EXPECT_EQ(p.k.settings.mapPath, u"/nonexistent/folder/index.map");
}

TEST(ParseCommandLine, AnOutputSizeThatIsNotPositiveIsAnOptionError) {
  // The second case adds returncount to show that an option error keeps its own status instead of
  // being replaced by the counters. The vector type is spelled out because nested braces alone
  // would give the loop no type to deduce.
  for (const std::vector<Text>& words :
       {std::vector<Text>{u"outwidth=0"}, std::vector<Text>{u"outheight=-3", u"returncount"}}) {
    Parsed p(words);
    EXPECT_EQ(p.k.exitStatus, exitNumber(ExitCode::optionError));
    EXPECT_EQ(p.platform.out.rfind("## ", 0), 0u) << p.platform.out;
    // The message names both options even when only one of them is wrong.
    EXPECT_NE(p.platform.out.find("outwidth="), std::string::npos);
    EXPECT_NE(p.platform.out.find("outheight="), std::string::npos);
  }
  Parsed unknownScreen({u"outwidth=640", u"outheight=480"}, {0, 0});
  EXPECT_FALSE(unknownScreen.k.ending());
}

// The program name counts as a word, so a single word is also the last one and adds nothing. With
// "k", "ab", "zz" the sum is 1000 + 107 + 97 + 98 = 1302.
TEST(Seed, AddsTheCodeUnitsOfEveryWordButTheLast) {
  EXPECT_EQ(seedFor(1000, {u"k"}), 1000u);
  EXPECT_EQ(seedFor(1000, {u"k", u"ab"}), 1000u + u'k');
  EXPECT_EQ(seedFor(1000, {u"k", u"ab", u"zz"}), 1000u + u'k' + u'a' + u'b');
  EXPECT_NE(seedFor(1000, {u"k", u"ab", u"x"}), seedFor(1000, {u"k", u"ac", u"x"}));
  // The time is wider than 32 bits and only its low 32 bits enter the seed: 0x100000005 becomes 5.
  EXPECT_EQ(seedFor(0x1'0000'0005ll, {u"k"}), 5u);
}

TEST(Random, FollowsTheLinearCongruentialRule) {
  Random r;
  r.seed(1);
  // state = 1 * 214013 + 2531011 = 2745024; (2745024 >> 16) & 0x7FFF = 41.
  EXPECT_EQ(r.next(), 41);
  // The second step needs both the 32-bit wrap and the mask: the state becomes 3357800067, whose
  // upper half is 51235, and 51235 & 0x7FFF = 18467.
  EXPECT_EQ(r.next(), 18467);
  EXPECT_EQ(r.next(), 6334);
}

}  // namespace
}  // namespace kolamo
