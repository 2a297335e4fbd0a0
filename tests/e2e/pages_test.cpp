// pages through the real binaries: a set that needs three 40 x 40 pages is written as three
// numbered sheets with an atlas each and a multi-atlas of them all, read back by Python's json
// module and proved page by page by kolamo-sheet verify; a sprite larger than a page is reported;
// a set that fits on one page gives the sheet, map and atlas of a run without pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/sheet_run.h"

namespace kolamo::testing {
namespace {

const std::string kPageFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/pages/";

// The files of the fixture set, in name order; big.png is wider than a page.
const std::vector<std::string> kSprites = {"a00.png", "a01.png", "a02.png",      "a03.png",
                                           "a04.png", "a05.png", "a06.png",      "a07.png",
                                           "a08.png", "big.png", "copy-a00.png", "copy-a08.png"};

void addSprites(SheetFolder& f, const std::set<std::string>& leftOut = {}) {
  std::filesystem::create_directories(f.dir.file("sprites"));
  for (const std::string& name : kSprites) {
    if (leftOut.count(name) != 0) continue;
    std::filesystem::copy_file(kPageFixtures + name, f.dir.file("sprites/" + name));
  }
}

// For each atlas named on the command line: "FILE|meta image|key,key,...". For the multi-atlas
// (the last argument): "multi|image|key,key,..." per texture. Anything but JSON of these layouts
// fails.
const std::string kReadAtlases =
    "import json, sys\n"
    "out = []\n"
    "def keys(frames):\n"
    "    return ','.join(f['filename'] for f in frames)\n"
    "for name in sys.argv[1:-2]:\n"
    "    d = json.load(open(name, encoding='utf-8'))\n"
    "    out.append('|'.join([name, d['meta']['image'], ','.join(d['frames'].keys())]))\n"
    "m = json.load(open(sys.argv[-2], encoding='utf-8'))\n"
    "for t in m['textures']:\n"
    "    assert t['scale'] == 1 and t['format'] in ('RGB888', 'RGBA8888'), t\n"
    "    assert set(t['size']) == {'w', 'h'}, t\n"
    "    for f in t['frames']:\n"
    "        assert f['rotated'] is False and 'trimmed' in f, f\n"
    "        assert set(f['frame']) == {'x', 'y', 'w', 'h'}, f\n"
    "        assert 'spriteSourceSize' in f and 'sourceSize' in f, f\n"
    "    out.append('|'.join(['multi', t['image'], keys(t['frames'])]))\n"
    "assert 'meta' in m\n"
    "open(sys.argv[-1], 'w').write('\\n'.join(out) + '\\n')\n";

std::vector<std::string> readAtlases(const SheetFolder& f, std::vector<std::string> names) {
  names.insert(names.end(), {"sheet.json", "atlases.txt"});
  const ProcessResult r = f.python(kReadAtlases, names);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return textLines(f.dir.read("atlases.txt"));
}

TEST(Pages, ASetThatNeedsThreePagesIsWrittenAsThreeSheetsEachWithItsAtlas) {
  if (!havePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  for (const std::string ext : {".png", ".bmp"}) {
    SCOPED_TRACE(ext);
    SheetFolder f;
    addSprites(f);
    const ProcessResult r =
        f.sheet("sheet" + ext, 40, 40, {"pages", "map=sheet.map", "atlas=sheet.json", "maxerr=20"});
    // A sprite larger than the page is reported by name and size, counted as failed, and makes
    // the run end with 99; the last line names it.
    EXPECT_EQ(r.exitCode, 99) << r.out;
    EXPECT_NE(r.out.find("sprites/big.png is 50 x 10, larger than a page of 40 x 40 - it fits on "
                         "no page.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Starting page 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Starting page 2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Starting page 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 dupes, 0 blank, 0 flipped, 1 files failed/discarded\n"
                         "Pages written: 3. Did not fit on any page: sprites/big.png\n"),
              std::string::npos)
        << r.out;
    for (int page = 0; page < 3; ++page) {
      EXPECT_TRUE(std::filesystem::exists(f.dir.file("sheet-" + std::to_string(page) + ext)));
    }
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("sheet-3" + ext)));
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("sheet" + ext)));

    // The map: page 0's lines first, then "# page N" before the lines of page N.
    const std::vector<std::string> map = textLines(f.dir.read("sheet.map"));
    std::vector<std::string> names;
    for (const std::string& line : map) names.push_back(line.substr(0, line.find('|')));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "sprites/a00.png", "sprites/a01.png", "sprites/a02.png", "sprites/a03.png",
                         "# page 1", "sprites/a04.png", "sprites/a05.png", "sprites/a06.png",
                         "sprites/a07.png", "# page 2", "sprites/a08.png", "sprites/copy-a00.png",
                         "sprites/copy-a08.png"}));
    // Copies are looked for on the page being composed only: copy-a08's original is there, and
    // it is recorded at its place; copy-a00's is on page 0, so it is drawn again.
    EXPECT_EQ(map[10].substr(map[10].find('|')), map[12].substr(map[12].find('|')));
    EXPECT_NE(r.out.find("Found duplicate image at 0,0 (20x20)"), std::string::npos) << r.out;

    // Every sprite but the one too large in exactly one page's atlas, whose meta names its page;
    // the multi-atlas lists the pages with the same frames.
    const std::vector<std::string> atlases =
        readAtlases(f, {"sheet-0.json", "sheet-1.json", "sheet-2.json"});
    ASSERT_EQ(atlases.size(), 6u);
    std::map<std::string, int> pageOf;
    for (int page = 0; page < 3; ++page) {
      const std::string n = std::to_string(page);
      const std::string& own = atlases[static_cast<size_t>(page)];
      const std::string& multi = atlases[static_cast<size_t>(page) + 3];
      const std::string ownKeys = own.substr(own.rfind('|') + 1);
      EXPECT_EQ(own.substr(0, own.rfind('|')), "sheet-" + n + ".json|sheet-" + n + ext);
      EXPECT_EQ(multi, "multi|sheet-" + n + ext + "|" + ownKeys);
      for (size_t at = 0; at <= ownKeys.size();) {
        size_t end = ownKeys.find(',', at);
        if (end == std::string::npos) end = ownKeys.size();
        EXPECT_EQ(pageOf.count(ownKeys.substr(at, end - at)), 0u) << ownKeys;
        pageOf[ownKeys.substr(at, end - at)] = page;
        at = end + 1;
      }
    }
    EXPECT_EQ(pageOf.size(), kSprites.size() - 1);
    EXPECT_EQ(pageOf.count("big.png"), 0u);

    // Each page proved against its sources, through its map lines and its atlas.
    for (int page = 0; page < 3; ++page) {
      const std::string n = std::to_string(page);
      const ProcessResult v = f.verify({"verify", "sheet-" + n + ext, "sheet.map", "--page", n,
                                        "--atlas", "sheet-" + n + ".json"});
      EXPECT_EQ(v.exitCode, 0) << v.out;
      const std::string lines = page == 2 ? "3" : "4";
      EXPECT_NE(v.out.find(lines + " lines: " + lines + " match, 0 do not match\n"),
                std::string::npos)
          << v.out;
    }
    // One page's sheet does not pass for another's lines.
    EXPECT_EQ(f.verify({"verify", "sheet-1" + ext, "sheet.map", "--page", "0"}).exitCode, 1);
  }
}

TEST(Pages, EverySpriteOnAPageEndsWithZero) {
  SheetFolder f;
  addSprites(f, {"big.png"});
  const ProcessResult r = f.sheet("sheet.png", 40, 40, {"pages"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Pages written: 3. No picture was larger than a page.\n"), std::string::npos)
      << r.out;
}

// With its padding a sprite as wide as the page fits on none.
TEST(Pages, APictureThatFitsOnlyWithoutItsPaddingIsLargerThanAPage) {
  SheetFolder f;
  addSprites(f);
  const ProcessResult r = f.sheet("sheet.png", 50, 50, {"pages", "padding=1"});
  EXPECT_EQ(r.exitCode, 99) << r.out;
  EXPECT_NE(r.out.find(native("sprites/big.png") +
                       " is 50 x 10, with its padding larger than a page of 50 x 50 - it fits on "
                       "no page.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Did not fit on any page: " + native("sprites/big.png")), std::string::npos)
      << r.out;
}

// frameformat= gives every page's atlas in its layout, named like the page and naming the page's
// picture; the multi-atlas is the atlas= name as JSON.
TEST(Pages, EveryPageGetsItsAtlasInTheFrameFormat) {
  struct Case {
    std::string format, atlas, page0, page1;  // the atlas= name and what its pages' files hold
  };
  const std::vector<Case> cases{
      {"array", "sheet.json", "\"image\": \"sheet-0.png\"", "\"image\": \"sheet-1.png\""},
      {"libgdx", "sheet.atlas", "sheet-0.png\n", "sheet-1.png\n"},
      {"css", "sheet.css", "url(\"sheet-0.png\")", "url(\"sheet-1.png\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    SheetFolder f;
    addSprites(f, {"big.png"});
    const ProcessResult r =
        f.sheet("sheet.png", 40, 40, {"pages", "atlas=" + c.atlas, "frameformat=" + c.format});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string ext = c.atlas.substr(c.atlas.find('.'));
    const std::string page0 = f.dir.read("sheet-0" + ext);
    const std::string page1 = f.dir.read("sheet-1" + ext);
    EXPECT_NE(page0.find(c.page0), std::string::npos) << page0;
    EXPECT_NE(page1.find(c.page1), std::string::npos) << page1;
    EXPECT_EQ(page0.find("a04"), std::string::npos) << page0;
    EXPECT_NE(page1.find("a04"), std::string::npos) << page1;
    const std::string multi = f.dir.read("sheet.json");
    EXPECT_NE(multi.find("\"textures\""), std::string::npos) << multi;
    EXPECT_NE(multi.find("\"image\": \"sheet-2.png\""), std::string::npos) << multi;
  }
}

// A run that stops on a page before drawing on it does not write that page. With this seed the
// random order takes the unreadable file right after page 1 starts, and maxerr=1 stops there.
TEST(Pages, APageLeftEmptyIsNotWritten) {
  SheetFolder f;
  addSprites(
      f, {"a05.png", "a06.png", "a07.png", "a08.png", "big.png", "copy-a00.png", "copy-a08.png"});
  f.dir.write("sprites/z1.png", "not a picture");
  const ProcessResult r =
      runKolamo({"path=sprites", "outwidth=40", "outheight=40", "noscale", "mosaic", "firstfile",
                 "maxerr=1", "seed=3", "outfile=s.png", "map=s.map", "pages"},
                f.dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string starting = "Starting page 1\n";
  const size_t turned = r.out.find(starting);
  ASSERT_NE(turned, std::string::npos) << r.out;
  const size_t chosen = turned + starting.size();
  const std::string next = r.out.substr(chosen, r.out.find('\n', chosen) - chosen);
  EXPECT_TRUE(next == "Chose #5: sprites/z1.png" || next == "Chose #5: sprites\\z1.png") << next;
  EXPECT_NE(r.out.find("Too many errors - declaring completion.\n", turned), std::string::npos);
  EXPECT_NE(r.out.find("Pages written: 1. No picture was larger than a page.\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::exists(f.dir.file("s-0.png")));
  EXPECT_FALSE(std::filesystem::exists(f.dir.file("s-1.png")));
  const std::vector<std::string> map = textLines(f.dir.read("s.map"));
  EXPECT_EQ(map.size(), 4u);
  for (const std::string& line : map) EXPECT_EQ(line.find("# page"), std::string::npos) << line;
}

// A set that fits on one page: the page is the sheet, the map and the atlas (but for the name of
// its image) those of the same run without pages.
TEST(Pages, OnePageIsTheSheetOfARunWithoutPages) {
  for (const std::string ext : {".png", ".bmp"}) {
    SCOPED_TRACE(ext);
    SheetFolder f;
    addSprites(f,
               {"a04.png", "a05.png", "a06.png", "a07.png", "a08.png", "big.png", "copy-a08.png"});
    const ProcessResult plain =
        f.sheet("plain" + ext, 40, 40, {"map=plain.map", "atlas=plain.json"});
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    const ProcessResult paged =
        f.sheet("paged" + ext, 40, 40, {"map=paged.map", "atlas=paged.json", "pages"});
    ASSERT_EQ(paged.exitCode, 0) << paged.out;
    EXPECT_EQ(f.dir.read("paged-0" + ext), f.dir.read("plain" + ext));
    EXPECT_EQ(f.dir.read("paged.map"), f.dir.read("plain.map"));
    std::string atlas = f.dir.read("paged-0.json");
    const std::string image = "\"image\": \"paged-0" + ext + "\"";
    ASSERT_NE(atlas.find(image), std::string::npos) << atlas;
    atlas.replace(atlas.find(image), image.size(), "\"image\": \"plain" + ext + "\"");
    EXPECT_EQ(atlas, f.dir.read("plain.json"));
    EXPECT_NE(paged.out.find("Pages written: 1. No picture was larger than a page.\n"),
              std::string::npos);
  }
}

// A page's files are opened when the page starts: one that cannot be, or that names another
// written file, ends the run there, before that page is composed and before the map is written.
TEST(Pages, APageFileThatCannotBeWrittenEndsTheRunWhenThePageStarts) {
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    std::string line;
  };
  const std::vector<Case> cases{
      {{"map=sheet-2.png"}, 2, "## Error - sheet-2.png and sheet-2.png name the same file.\n"},
      {{"map=sheet.map", "atlas=sheet.json", "fillbuf=sheet-1.json"},
       2,
       "## Error - sheet-1.json and sheet-1.json name the same file.\n"},
      {{"map=sheet.map"}, 20, "Can't open output file sheet-1.png - fatal error.\n"},
      {{"atlas=sheet.css", "map=sheet.json"},
       2,
       "## Error - sheet.json and sheet.json name the same file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    SheetFolder f;
    addSprites(f, {"big.png"});
    if (c.exitCode == 20) std::filesystem::create_directories(f.dir.file("sheet-1.png"));
    std::vector<std::string> words = c.words;
    words.push_back("pages");
    const ProcessResult r = f.sheet("sheet.png", 40, 40, words);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    const size_t failed = r.out.find(c.line);
    ASSERT_NE(failed, std::string::npos) << r.out;
    // Nothing of the page that could not start was composed.
    const bool atStart = c.line.find("sheet.json") != std::string::npos;
    const std::string firstOfPage = atStart ? "Chose #0:"
                                    : c.line.find("sheet-2") != std::string::npos
                                        ? "Chose #8: sprites/a08.png\nImage"
                                        : "Chose #4: sprites/a04.png\nImage";
    EXPECT_EQ(r.out.find(firstOfPage, failed), std::string::npos) << r.out;
    EXPECT_EQ(std::filesystem::exists(f.dir.file("sheet-0.png")), !atStart);
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("sheet.map")) &&
                 !f.dir.read("sheet.map").empty());
  }
}

// pages needs one sheet composed region by region no more: with quadrants it is passed over.
TEST(Pages, QuadrantsPassPagesOver) {
  SheetFolder f;
  addSprites(f, {"big.png"});
  const ProcessResult r = f.sheet("sheet.png", 40, 40, {"pages", "hquadrants=11"});
  EXPECT_NE(r.out.find("Warning: pages applies only to one sheet outside monitors, quadrants and "
                       "server mode; it is passed over.\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::exists(f.dir.file("sheet.png")));
  EXPECT_FALSE(std::filesystem::exists(f.dir.file("sheet-0.png")));
}

}  // namespace
}  // namespace kolamo::testing
