// Photos through the real binary: autorotate turns pictures by their orientation tags before they
// are placed and mapped, colourmanage converts their colour profiles to sRGB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "decode/more_formats.h"
#include "support/bmp_file.h"
#include "support/run_process.h"

namespace kolamo::testing {
namespace {

// Runs the real binary over a temporary folder of fixture photos and checks the sheet and the map
// it writes. PhotoRun does the copying and the run in its constructor, so its sheet() and map()
// read files that are already there. The tests look up a picture's rectangle by file name, then
// compare that part of the sheet with a reference PPM, sample by sample. The last test sets up its
// own run, as it needs another set of files.
const std::string kPhotos = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/photos/";

RgbPicture readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  RgbPicture img;
  in >> magic >> img.width >> img.height >> maxValue;
  // Exactly one whitespace byte ends the header. Without this read every sample would be shifted
  // by one byte; skipping whitespace with >> instead could swallow samples that happen to look
  // like it.
  in.get();
  img.rgb.resize(size_t(img.width) * img.height * 3);
  in.read(reinterpret_cast<char*>(img.rgb.data()), std::streamsize(img.rgb.size()));
  return img;
}

struct Placed {
  int x, y, w, h;
};

// The map's rectangles by file name.
std::map<std::string, Placed> mapByName(const std::string& text) {
  std::map<std::string, Placed> placed;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // With the separators turned into spaces, >> can split the line: "photos/a.jpg|36|0|20|36"
    // gives the file, x 36, y 0, w 20 and h 36. A path with a space in it would be split too, so
    // the folders and fixtures must have none.
    std::replace(line.begin(), line.end(), '|', ' ');
    std::istringstream fields(line);
    std::string file;
    // Zeroed, so that a line with too few fields leaves zeros and not stray values.
    Placed p{};
    fields >> file >> p.x >> p.y >> p.w >> p.h;
    // The key is the name without its folder. A name mapped twice keeps its last rectangle and
    // counts once in the size the tests check.
    placed[std::filesystem::path(file).filename().string()] = p;
  }
  return placed;
}

// The largest difference of one sample between the sheet's rectangle and the reference.
int largestDifference(const RgbPicture& sheet, const Placed& at, const RgbPicture& reference) {
  // -1 marks a size mismatch, which is below any tolerance: callers that allow a difference must
  // also check for >= 0.
  if (at.w != reference.width || at.h != reference.height) return -1;
  int largest = 0;
  for (int y = 0; y < at.h; ++y) {
    for (int x = 0; x < at.w; ++x) {
      for (int c = 0; c < 3; ++c) {
        largest = std::max(
            largest, std::abs(int{sheet.at(at.x + x, at.y + y)[c]} - int{reference.at(x, y)[c]}));
      }
    }
  }
  return largest;
}

// Removes each occurrence of the folder. The search goes on from the same position, because the
// text behind the erased part has moved up to it. The folder must not be empty: an empty string is
// found at once every time and the loop would not end.
std::string withoutFolder(std::string text, const std::string& folder) {
  for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.erase(at, folder.size());
  }
  return text;
}

// Each of these is expected in the map, the one with the broken profile included; the tests take
// the count from this array.
const char* const kFiles[] = {"orient_1.jpg", "orient_6.jpg", "orient_8.png",
                              "orient_7.tif", "p3.jpg",       "broken_profile.jpg"};

struct PhotoRun {
  TempDir dir;
  ProcessResult result;

  explicit PhotoRun(const std::vector<std::string>& keywords, const std::string& threads = "") {
    std::filesystem::create_directories(dir.file("photos"));
    for (const char* name : kFiles) {
      std::filesystem::copy_file(kPhotos + name, dir.file(std::string("photos/") + name));
    }
    // noscale keeps the pictures at their own size, without which neither sizes nor samples could
    // be compared with the references. The sheet and the map go beside the photos folder, not into
    // it, so the scanned folder holds the fixtures alone.
    std::vector<std::string> args{KOLAMO_BINARY,
                                  "path=" + dir.file("photos"),
                                  "noscale",
                                  "mosaic",
                                  "sequential",
                                  "firstfile",
                                  "minmosaicx=8",
                                  "minmosaicy=8",
                                  "maxmosaicx=999",
                                  "maxmosaicy=999",
                                  "outwidth=200",
                                  "outheight=60",
                                  "outfile=" + dir.file("out.bmp"),
                                  "map=" + dir.file("out.map")};
    args.insert(args.end(), keywords.begin(), keywords.end());
    std::vector<std::string> env;
    // Without a thread count the run is given no KOLAMO_THREADS of its own.
    if (!threads.empty()) env.push_back("KOLAMO_THREADS=" + threads);
    result = runProcess(args, dir.path(), 60, env);
  }
  RgbPicture sheet() const { return readBmpFile(dir.read("out.bmp")).value_or(RgbPicture{}); }
  std::map<std::string, Placed> map() const { return mapByName(dir.read("out.map")); }
};

TEST(Photos, AutorotatePlacesAndMapsThePicturesUpright) {
  const PhotoRun run({"autorotate"});
  const auto placed = run.map();
  const RgbPicture sheet = run.sheet();
  ASSERT_EQ(placed.size(), std::size(kFiles)) << run.result.out;
  for (const char* name : {"orient_1.jpg", "orient_6.jpg", "orient_8.png", "orient_7.tif"}) {
    SCOPED_TRACE(name);
    const Placed at = placed.at(name);
    // One size fits all four: orient_6.jpg, for one, is stored as 20x36 and must be mapped as
    // 36x20, so the turn has to come before the placing.
    EXPECT_EQ(at.w, 36);
    EXPECT_EQ(at.h, 20);
    // JPEG decoding may round differently from the reference, so its samples may be off by 2; the
    // PNG and the TIFF must match exactly.
    const int tolerance = std::string(name).ends_with(".jpg") ? 2 : 0;
    const int difference =
        largestDifference(sheet, at, readPpm(kPhotos + name + std::string(".upright.ppm")));
    EXPECT_TRUE(difference >= 0 && difference <= tolerance) << difference;
  }
  // The broken profile is in the folder here too, but is no reason for a warning unless
  // colourmanage is given.
  EXPECT_EQ(run.result.out.find("Warning - broken colour profile"), std::string::npos);
}

TEST(Photos, WithoutTheKeywordsPicturesStayAsStored) {
  const PhotoRun run({});
  const auto placed = run.map();
  ASSERT_EQ(placed.size(), std::size(kFiles)) << run.result.out;
  EXPECT_EQ(placed.at("orient_6.jpg").w, 20);
  EXPECT_EQ(placed.at("orient_6.jpg").h, 36);
  EXPECT_EQ(placed.at("orient_8.png").w, 20);
  // This reference holds the picture as stored; the turned one is in the .upright.ppm file.
  EXPECT_EQ(largestDifference(run.sheet(), placed.at("orient_8.png"),
                              readPpm(kPhotos + "orient_8.png.ppm")),
            0);
  EXPECT_EQ(largestDifference(run.sheet(), placed.at("p3.jpg"), readPpm(kPhotos + "p3.jpg.ppm")),
            0);
  EXPECT_EQ(run.result.out.find("Warning"), std::string::npos);
}

// The broken profile's warning comes once, where the loop reads the file, whatever the number
// of threads decoding ahead.
TEST(Photos, ColourmanageConvertsAndWarnsOnceInTheLoopsOrder) {
  // The two runs differ in their thread count alone. The first is checked in detail, the second
  // only against the first.
  const PhotoRun one({"colourmanage", "autorotate"}, "1");
  const PhotoRun many({"colourmanage", "autorotate"}, "4");
  const auto placed = one.map();
  ASSERT_EQ(placed.size(), std::size(kFiles)) << one.result.out;
  const int difference =
      largestDifference(one.sheet(), placed.at("p3.jpg"), readPpm(kPhotos + "p3.jpg.srgb.ppm"));
  EXPECT_TRUE(difference >= 0 && difference <= 1) << difference;
  const std::string warning = "Warning - broken colour profile ignored: ";
  const size_t at = one.result.out.find(warning);
  ASSERT_NE(at, std::string::npos) << one.result.out;
  // Searching from one past the first hit finds any second warning.
  EXPECT_EQ(one.result.out.find(warning, at + 1), std::string::npos);
  EXPECT_NE(one.result.out.find("broken_profile.jpg\n", at), std::string::npos);
  // Each run has its own temporary folder, whose path would make the outputs differ. What is left
  // must be equal as a whole, so the order of the messages counts too.
  EXPECT_EQ(withoutFolder(many.result.out, many.dir.path()),
            withoutFolder(one.result.out, one.dir.path()));
  EXPECT_EQ(many.dir.read("out.bmp"), one.dir.read("out.bmp"));
  EXPECT_EQ(many.result.exitCode, one.result.exitCode);
}

// A folder of every format, moreformats' own among them, and a WebP named like nothing the scan
// took before: each file gets its place and its map line; without the keyword the new files
// are passed over by the scan.
TEST(Photos, AMosaicOfEveryFormatPlacesEach) {
  const std::string fixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/";
  // The last four are the ones that need moreformats. The counts below, in the numbers and in the
  // expected texts, depend on this list. File names must differ even across folders, since all are
  // copied into one folder and looked up by name.
  const std::vector<std::string> files = {
      "formats/bmp_24.bmp",        "formats/pcx_24.pcx",     "formats/psd_rgb.psd",
      "formats/tga_rgb.tga",       "gif/static.gif",         "photos/orient_1.jpg",
      "photos/orient_1.png",       "photos/orient_1.tif",    "moreformats/lossy.webp",
      "moreformats/animated.webp", "moreformats/photo.heic", "moreformats/photo.avif"};
  for (const bool more : {true, false}) {
    SCOPED_TRACE(more);
    TempDir dir;
    std::filesystem::create_directories(dir.file("all"));
    for (const std::string& f : files) {
      const std::string name = std::filesystem::path(f).filename().string();
      std::filesystem::copy_file(fixtures + f, dir.file("all/" + name));
    }
    std::vector<std::string> args{KOLAMO_BINARY,
                                  "path=" + dir.file("all"),
                                  "noscale",
                                  "mosaic",
                                  "sequential",
                                  "firstfile",
                                  "minmosaicx=4",
                                  "minmosaicy=4",
                                  "maxmosaicx=999",
                                  "maxmosaicy=999",
                                  "outwidth=400",
                                  "outheight=200",
                                  "outfile=" + dir.file("out.bmp"),
                                  "map=" + dir.file("out.map")};
    if (more) args.push_back("moreformats");
    const ProcessResult result = runProcess(args, dir.path());
    const auto placed = mapByName(dir.read("out.map"));
    // Where HEIF and AVIF are not read (Windows), those two files fail.
    const size_t unread = heifAndAvifReadable() ? 0 : 2;
    // With the keyword 12 files are placed, or 10 where two cannot be read; without it 12 - 4 = 8.
    const size_t expected = more ? files.size() - unread : files.size() - 4;
    EXPECT_EQ(placed.size(), expected) << result.out;
    // The scan counts files before they are decoded, so it reports 12 even where only 10 reach the
    // map.
    EXPECT_NE(result.out.find(more ? "12 files found. (0 skipped)" : "8 files found. (4 skipped)"),
              std::string::npos)
        << result.out;
    if (more) {
      const RgbPicture sheet = readBmpFile(dir.read("out.bmp")).value_or(RgbPicture{});
      for (const char* name : {"lossy.webp", "animated.webp", "photo.heic", "photo.avif"}) {
        // A missing entry is passed over only where HEIF and AVIF cannot be read; elsewhere
        // placed.at throws and the test fails.
        if (placed.count(name) == 0 && unread > 0) continue;
        EXPECT_EQ(largestDifference(sheet, placed.at(name),
                                    readPpm(fixtures + "moreformats/" + name + ".ppm")),
                  0)
            << name;
      }
    }
  }
}

}  // namespace
}  // namespace kolamo::testing
