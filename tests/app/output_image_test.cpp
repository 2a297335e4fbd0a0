/*
 * Checks how the finished picture and the fill buffer reach the disk, and how desktop items that
 * show the picture are refreshed. The encoder is compared byte by byte, then serves as the
 * reference for the writer that works in blocks. The remaining file tests go through a Kolamo with
 * a temporary folder, where output is written to a replacement that takes the real name only on
 * commit, so a failed write leaves the old file whole. A failed picture ends the run, with 20 when
 * the file cannot be opened and 30 when it cannot be written or completed; a failed fill buffer
 * dump only prints a line.
 */
#include "app/output_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "app/desktop_wallpaper.h"
#include "app/state.h"
#include "platform/bmp_file.h"
#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

// Joins the bytes one by one, so the result depends on neither the host's byte order nor
// alignment. The index is unchecked: at + 3 must lie inside the vector, which is why callers
// assert the size first.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

TEST(EncodeBmp, TwentyFourBitHeaderRowsBottomUpInBlueGreenRed) {
  // 5 x 2 pixels: row size 15 bytes padded to 16.
  std::vector<uint8_t> rgb(5 * 2 * 3);
  // The bytes run from 1 to 30 without repeats, so each value in the file tells which source byte
  // it came from, and a 0 can only be padding.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i + 1);
  const std::vector<uint8_t> bmp = encodeBmp(rgb.data(), 5, 2, 15, 24, {});
  ASSERT_EQ(bmp.size(), 54u + 2 * 16);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // The file size at 2 is 54 + 2 * 16 = 86, and the picture size at 34 is the 32 bytes of padded
  // rows. The height at 22 is positive, which in a BMP means that the bottom row is stored first.
  const std::pair<size_t, uint32_t> fields32[] = {
      {2, 86}, {6, 0},   {10, 54}, {14, 40}, {18, 5}, {22, 2},
      {30, 0}, {34, 32}, {38, 0},  {42, 0},  {46, 0}, {50, 0},
  };
  for (const auto& [at, value] : fields32) EXPECT_EQ(le32(bmp, at), value) << "offset " << at;
  EXPECT_EQ(le16(bmp, 26), 1u);
  EXPECT_EQ(le16(bmp, 28), 24u);
  // The first stored row is the last source row (bytes 16..30), each pixel swapped to BGR.
  const std::vector<uint8_t> firstRow(bmp.begin() + 54, bmp.begin() + 54 + 16);
  EXPECT_EQ(firstRow,
            (std::vector<uint8_t>{18, 17, 16, 21, 20, 19, 24, 23, 22, 27, 26, 25, 30, 29, 28, 0}));
  // The first source row is stored last: its pixel 1, 2, 3 becomes 3, 2, 1, and one zero fills the
  // 15 bytes up to 16.
  const std::vector<uint8_t> secondRow(bmp.begin() + 70, bmp.end());
  EXPECT_EQ(secondRow,
            (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 0}));
}

TEST(EncodeBmp, RowSizesAndFileSizes) {
  struct Case {
    int32_t width, height;
    uint32_t rowSize, fileSize;
  };
  // Rows are rounded up to a multiple of four: 1366 * 3 = 4098 becomes 4100 and 1 * 3 becomes 4,
  // while 4 * 3 = 12 and 1920 * 3 = 5760 need no padding.
  const Case cases[] = {
      {1366, 2, 4100, 54 + 8200}, {1, 1, 4, 58}, {4, 1, 12, 66}, {1920, 1080, 5760, 6220854}};
  for (const Case& c : cases) {
    // Each source row holds its own number, so the stored order shows.
    std::vector<uint8_t> rgb(size_t(c.width) * c.height * 3);
    // Row numbers start at 1 so that no short picture's row looks like padding. They wrap after
    // 255, and the expected values below are narrowed in the same way. All bytes of a row are
    // equal, so the swap to BGR does not show.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i / (size_t(c.width) * 3) + 1);
    const std::vector<uint8_t> bmp = encodeBmp(rgb.data(), c.width, c.height, c.width * 3, 24, {});
    ASSERT_EQ(bmp.size(), c.fileSize) << c.width;
    EXPECT_EQ(le32(bmp, 2), c.fileSize);
    EXPECT_EQ(le32(bmp, 34), c.rowSize * uint32_t(c.height));
    for (int32_t stored = 0; stored < c.height; ++stored) {
      const size_t at = 54 + size_t(stored) * c.rowSize;
      // The stored row 0 must carry the number of the last source row, c.height. Checking the
      // first and last byte of the row also catches a wrong row size.
      ASSERT_EQ(bmp[at], uint8_t(c.height - stored)) << c.width << " row " << stored;
      ASSERT_EQ(bmp[at + size_t(c.width) * 3 - 1], uint8_t(c.height - stored));
      // The padding bytes after each row are zero; the canvas itself has none.
      for (uint32_t pad = uint32_t(c.width) * 3; pad < c.rowSize; ++pad)
        ASSERT_EQ(bmp[at + pad], 0);
    }
  }
}

// A destination whose writes fail from the `failAt`-th on.
struct FailingFile : OutputFile {
  // Counts every call, including the refused ones, so a test can see whether writing went on after
  // a failure.
  int writes = 0;
  // Counted from 1. At the default of 0 every write fails, so a test that wants success must set
  // it above the number of writes.
  int failAt = 0;
  std::vector<uint8_t> bytes;
  bool write(std::span<const uint8_t> b) override {
    if (++writes >= failAt) return false;
    bytes.insert(bytes.end(), b.begin(), b.end());
    return true;
  }
  bool commit() override { return true; }
};

TEST(WriteBmp, SameBytesAsEncodeAndStopsAtAFailedWrite) {
  std::vector<uint8_t> rgb(size_t(800) * 600 * 3);
  // The pattern changes along the rows and from row to row, so blocks in the wrong order or
  // repeated would differ from the encoder's result.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 / 3);
  FailingFile whole;
  whole.failAt = 1000;
  ASSERT_TRUE(writeBmp(whole, rgb.data(), 800, 600, 2400, 24, {}));
  EXPECT_GT(whole.writes, 2);  // the header, then more than one block of rows
  EXPECT_EQ(whole.bytes, encodeBmp(rgb.data(), 800, 600, 2400, 24, {}));
  FailingFile broken;
  // The first write succeeds and the second fails; a count of exactly 2 afterwards proves that the
  // writer did not try again or continue.
  broken.failAt = 2;
  EXPECT_FALSE(writeBmp(broken, rgb.data(), 800, 600, 2400, 24, {}));
  EXPECT_EQ(broken.writes, 2);
}

TEST(EncodeBmp, EightBitWithPalette) {
  const std::vector<uint8_t> bytes{0, 255, 0, 9, 8, 7};  // 3 x 2
  std::array<uint8_t, 1024> palette;
  // Everything is white, then the four bytes of entry 0 are cleared to make it black.
  palette.fill(255);
  palette[0] = palette[1] = palette[2] = palette[3] = 0;
  const std::vector<uint8_t> bmp = encodeBmp(bytes.data(), 3, 2, 3, 8, palette);
  ASSERT_EQ(bmp.size(), 54u + 1024 + 2 * 4);
  EXPECT_EQ(le32(bmp, 2), 54u + 1024 + 8);
  // Pixels begin after the palette: 54 + 256 * 4 = 1078.
  EXPECT_EQ(le32(bmp, 10), 1078u);
  EXPECT_EQ(le16(bmp, 28), 8u);
  EXPECT_EQ(le32(bmp, 34), 8u);
  EXPECT_EQ(le32(bmp, 46), 256u);
  EXPECT_EQ(le32(bmp, 50), 256u);
  EXPECT_EQ(0, std::memcmp(bmp.data() + 54, palette.data(), palette.size()));
  // Palette indexes are copied without any swap. Only the row order is reversed, and each row of 3
  // bytes is padded to 4.
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 1078, bmp.end()),
            (std::vector<uint8_t>{9, 8, 7, 0, 0, 255, 0, 0}));
}

// Only one position is tried: where the path's first character first occurs in the source. There
// the whole path must follow, with the same case, and any text may come after it. In
// "C:\\other.bmp;C:\\Windows\\Backdrop.bmp" the first C begins the other file, so the later full
// match is not found. An empty path matches nothing.
TEST(SourceShowsOutput, MatchesAtTheFirstOccurrenceOfThePathsFirstCharacter) {
  struct Case {
    const char16_t* source;
    const char16_t* path;
    bool shows;
  };
  const Case cases[] = {
      {u"/home/u/Backdrop.bmp", u"/home/u/Backdrop.bmp", true},
      {u"file:///home/u/Backdrop.bmp", u"/home/u/Backdrop.bmp", false},  // "///home" at the first /
      {u"file:~home/u/Backdrop.bmp?x=1", u"home/u/Backdrop.bmp", true},
      {u"C:\\Windows\\Backdrop.bmp", u"C:\\Windows\\Backdrop.bmp", true},
      {u"url=C:\\Windows\\Backdrop.bmp", u"C:\\Windows\\Backdrop.bmp", true},
      {u"c:\\windows\\backdrop.bmp", u"C:\\Windows\\Backdrop.bmp", false},
      {u"C:\\other.bmp;C:\\Windows\\Backdrop.bmp", u"C:\\Windows\\Backdrop.bmp", false},
      {u"C:\\Windows\\Back", u"C:\\Windows\\Backdrop.bmp", false},
      {u"no drive here", u"C:\\Windows\\Backdrop.bmp", false},
      {u"", u"C:\\Windows\\Backdrop.bmp", false},
      {u"anything", u"", false},
      {u"", u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sourceShowsOutput(c.source, c.path), c.shows)
        << osBytesFromText(c.source) << " / " << osBytesFromText(c.path);
  }
}

// A run on a system with the active desktop, set up directly without a command line. The items to
// refresh are added by the test itself.
struct Desktop {
  FakePlatform platform;
  Kolamo k{platform};
  Desktop() {
    platform.hasActiveDesktop = true;
    k.settings.outputPath = u"/pics/Backdrop.bmp";
  }
};

TEST(RefreshActiveDesktop, WithoutTheShellNothingHappens) {
  FakePlatform p;
  Kolamo k(p);
  k.settings.outputPath = u"Backdrop.bmp";
  // The function returns before printing even its first line, and applies nothing.
  refreshActiveDesktop(k);
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.applyCount, 0);
}

TEST(RefreshActiveDesktop, NoItemsStillAppliesTheChanges) {
  Desktop d;
  refreshActiveDesktop(d.k);
  EXPECT_EQ(d.platform.out, "Active desktop refresh...\n0 items...\n");
  EXPECT_EQ(d.platform.applyCount, 1);
  EXPECT_TRUE(d.platform.dirtyItems.empty());
}

TEST(RefreshActiveDesktop, MarksOnlyPictureItemsThatShowTheOutput) {
  Desktop d;
  // Each item is a kind and a source, and only kind 1 is a picture. The last two show the
  // single-position rule: after "x" the first '/' begins the path, but in "/a /pics/Backdrop.bmp"
  // the first '/' belongs to something else.
  d.platform.desktopItems = {
      {1, u"/pics/Backdrop.bmp"},            // shows the output
      {0, u"/pics/Backdrop.bmp"},            // not a picture item
      {1, u"/pics/other.bmp"},               // another file
      {1, u"/PICS/Backdrop.bmp"},            // differs in case
      {2, u"/pics/Backdrop.bmp"},            // a website item
      {1, u"x/pics/Backdrop.bmp#fragment"},  // the path after other characters
      {1, u"/a /pics/Backdrop.bmp"},         // an earlier '/'
  };
  refreshActiveDesktop(d.k);
  EXPECT_EQ(d.platform.out,
            "Active desktop refresh...\n7 items...\nChanged one...\nChanged one...\n");
  // These are positions in desktopItems, not kinds. The changes are applied once for both, not
  // once per item.
  EXPECT_EQ(d.platform.dirtyItems, (std::vector<int>{0, 5}));
  EXPECT_EQ(d.platform.applyCount, 1);
}

// The folder is declared first, so it is destroyed last and outlives the platform and k. The size
// is 3 x 2 because a row of 9 bytes then needs padding to 12.
struct Output {
  testing::TempDir dir;
  FakePlatform platform;
  Kolamo k{platform};
  Output() {
    k.settings.outputWidth = 3;
    k.settings.outputHeight = 2;
    k.settings.outputPath = textFromUtf8(dir.file("out.bmp"));
    k.settings.fillBufferPath = textFromUtf8(dir.file("fill.bmp"));
  }
};

TEST(WriteOutputImage, WritesTheCanvas) {
  Output o;
  ASSERT_TRUE(createCanvas(o.k.canvas, 3, 2));
  // The bottom row is stored first and blue is the first byte of a pixel, so this value must land
  // at offset 54, directly after the headers.
  o.k.canvas.at(0, 1)[2] = 200;  // blue of the bottom-left pixel
  writeOutputImage(o.k);
  EXPECT_FALSE(o.k.ending());
  const std::string file = o.dir.read("out.bmp");
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  EXPECT_EQ(uint8_t(file[54]), 200);
  EXPECT_EQ(o.platform.out, "");
}

TEST(WriteOutputImage, NoCanvasIsAWriteFailureThatKeepsTheOldFile) {
  Output o;
  o.dir.write("out.bmp", "previous picture");
  writeOutputImage(o.k);
  EXPECT_EQ(o.platform.out, "Write to file failed - fatal error.\n");
  EXPECT_EQ(o.k.exitStatus, 30);
  EXPECT_EQ(o.dir.read("out.bmp"), "previous picture");
  // The old file must be the only entry: a failed write leaves no unfinished replacement beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(o.dir.path()), {}), 1);
}

TEST(WriteOutputImage, ACanvasOfAnotherSizeIsNotRead) {
  Output o;
  // The size from the settings is compared with the canvas before any pixel is read. Reading 3 x 2
  // pixels from a 2 x 2 canvas would run past its end.
  ASSERT_TRUE(createCanvas(o.k.canvas, 2, 2));  // smaller than the 3 x 2 output
  ASSERT_TRUE(createFillBuffer(o.k.fill, 2, 2));
  writeFillBufferImage(o.k);
  // A fill buffer of the wrong size creates no file and, as the exact output below shows, prints
  // nothing either.
  EXPECT_FALSE(std::filesystem::exists(o.dir.file("fill.bmp")));
  writeOutputImage(o.k);
  EXPECT_EQ(o.platform.out, "Write to file failed - fatal error.\n");
  EXPECT_EQ(o.k.exitStatus, 30);
}

TEST(WriteFillBufferImage, WritesTheMarksWithTheBlackAndWhitePalette) {
  Output o;
  ASSERT_TRUE(createFillBuffer(o.k.fill, 3, 2));
  markFilled(o.k.fill, 0, 0, 1, 1);
  writeFillBufferImage(o.k);
  const std::string file = o.dir.read("fill.bmp");
  ASSERT_EQ(file.size(), 1078u + 2 * 4);
  // The length is given because the literal starts with zero bytes, and a string built from it
  // without a length would be empty. Entry 0 is black and entry 1 is white.
  EXPECT_EQ(file.substr(54, 8), std::string("\0\0\0\0\xff\xff\xff\xff", 8));
  // Bottom row first: free; then the top row with its first pixel filled.
  EXPECT_EQ(file.substr(1078), std::string("\0\0\0\0\xff\0\0\0", 8));
}

TEST(WriteFillBufferImage, WithoutAFillBufferTheOldDumpIsEmptied) {
  Output o;
  o.dir.write("fill.bmp", "an older run's dump");
  // Having no fill buffer is no failure here: an empty file replaces the old dump, so the folder
  // does not keep a picture from another run.
  writeFillBufferImage(o.k);
  EXPECT_TRUE(std::filesystem::exists(o.dir.file("fill.bmp")));
  EXPECT_EQ(o.dir.read("fill.bmp"), "");
  EXPECT_EQ(o.platform.out, "");
  EXPECT_FALSE(o.k.ending());
}

TEST(BmpCanHold, FilesMustStateTheirSizeInThirtyTwoBits) {
  struct Case {
    int32_t width, height;
    int bitsPerPixel;
    size_t paletteBytes;
    bool fits;
  };
  // 24 bits, 1 pixel wide: 4-byte rows; 54 + 4 * 1073741810 = 2^32 - 2.
  const Case cases[] = {{1, 1073741810, 24, 0, true},   {1, 1073741811, 24, 0, false},
                        {65536, 21845, 24, 0, true},    {65536, 21846, 24, 0, false},
                        {INT32_MAX, 1, 24, 0, false},   {1920, 1080, 24, 0, true},
                        {4, 1073741554, 8, 1024, true}, {4, 1073741555, 8, 1024, false}};
  // Each pair sits on both sides of 2^32. At 65536 pixels a row takes 196608 bytes: 21845 rows and
  // the headers give 4294901814, which fits, and one more row does not. With a palette the 1024
  // bytes count too, so fewer 4-byte rows fit than without one.
  for (const Case& c : cases) {
    EXPECT_EQ(bmpCanHold(c.width, c.height, c.bitsPerPixel, c.paletteBytes), c.fits)
        << c.width << " x " << c.height << " at " << c.bitsPerPixel;
  }
}

// A script must be able to tell that nothing was written, also after a full mosaic (99).
TEST(WriteOutputImage, AFailedWriteDecidesTheCodeOverAnEarlierOne) {
  Output o;
  // Stands for a code set earlier in the run. No canvas is created, so the write below is bound to
  // fail.
  o.k.errorCode = 99;
  writeOutputImage(o.k);
  EXPECT_EQ(o.k.errorCode, 30);
  EXPECT_EQ(o.k.exitStatus, 30);
}

// The output's folder removed while the run composed: the file opened before the run cannot
// take its name at the end, which is a write failure, also after a full mosaic.
TEST(WriteOutputImage, AFolderRemovedDuringTheRunIsAWriteFailure) {
  Output o;
  std::filesystem::create_directories(o.dir.file("sub"));
  o.k.settings.outputPath = textFromUtf8(o.dir.file("sub/out.bmp"));
  // The output is opened while its folder still exists, so the failure comes at the end and gives
  // 30, not the 20 of a file that cannot be opened.
  ASSERT_TRUE(openRunOutputs(o.k));
  // The overload with an error code does not throw, so a system that refuses to remove the folder
  // leads to the skip below.
  std::error_code ec;
  std::filesystem::remove_all(o.dir.file("sub"), ec);
  if (ec) GTEST_SKIP() << "this system keeps a folder that holds an open file";
  ASSERT_TRUE(createCanvas(o.k.canvas, 3, 2));
  o.k.errorCode = 99;
  writeOutputImage(o.k);
  EXPECT_EQ(o.platform.out, "Write to file failed - fatal error.\n");
  EXPECT_EQ(o.k.exitStatus, 30);
}

TEST(WriteOutputImage, OpenFailureReleasesTheCanvasAndEndsWith20) {
  Output o;
  // The folder "missing" is not created, so no file can be opened in it.
  o.k.settings.outputPath = textFromUtf8(o.dir.file("missing/out.bmp"));
  ASSERT_TRUE(createCanvas(o.k.canvas, 3, 2));
  writeOutputImage(o.k);
  EXPECT_EQ(o.platform.out,
            "Can't open output file " + o.dir.file("missing/out.bmp") + " - fatal error.\n");
  EXPECT_EQ(o.k.exitStatus, 20);
  // The canvas is given up on this way out as well, although nothing was written from it.
  EXPECT_FALSE(o.k.canvas.exists());
}

TEST(WriteFillBufferImage, OpenFailureOnlyPrints) {
  Output o;
  o.k.settings.fillBufferPath = textFromUtf8(o.dir.file("missing/fill.bmp"));
  writeFillBufferImage(o.k);
  EXPECT_EQ(o.platform.out, "Failed to write fill buffer.\n");
  // The dump is not the run's result, so its failure leaves both the run and the error code as
  // they were.
  EXPECT_FALSE(o.k.ending());
  EXPECT_EQ(o.k.errorCode, 0);
}

// Files that are written but cannot take their name at the end, as when another program holds
// the old file open at that moment.
class UncommittablePlatform : public FakePlatform {
 public:
  std::unique_ptr<OutputFile> createReplacement(TextView path) override {
    auto file = FakePlatform::createReplacement(path);
    // A file that could not be opened stays a null result, so an open failure is not turned into a
    // commit failure.
    if (!file) return nullptr;
    return std::make_unique<Uncommittable>(std::move(file));
  }

 private:
  class Uncommittable : public OutputFile {
   public:
    explicit Uncommittable(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
    bool write(std::span<const uint8_t> bytes) override { return file_->write(bytes); }
    // The wrapped file is not committed either. It took all the bytes but is destroyed without
    // taking its name, which leaves the old file in place.
    bool commit() override { return false; }

   private:
    std::unique_ptr<OutputFile> file_;
  };
};

TEST(WriteFillBufferImage, AFileThatCannotBeCompletedIsReported) {
  // Both ways of writing the dump, the full picture and the empty file, depend on the commit, so
  // both must report its failure.
  for (const bool withFillBuffer : {true, false}) {
    testing::TempDir dir;
    // Built by hand because Output holds a plain FakePlatform, and k must be constructed on the
    // platform whose files refuse to commit.
    UncommittablePlatform platform;
    Kolamo k{platform};
    k.settings.outputWidth = 3;
    k.settings.outputHeight = 2;
    k.settings.fillBufferPath = textFromUtf8(dir.file("fill.bmp"));
    dir.write("fill.bmp", "an older run's dump");
    if (withFillBuffer) {
      ASSERT_TRUE(createFillBuffer(k.fill, 3, 2));
    }
    writeFillBufferImage(k);
    EXPECT_EQ(platform.out, "Failed to write fill buffer.\n") << withFillBuffer;
    EXPECT_EQ(dir.read("fill.bmp"), "an older run's dump");
    EXPECT_FALSE(k.ending());
    EXPECT_EQ(k.errorCode, 0);
  }
}

}  // namespace
}  // namespace kolamo
