// The output BMP, the fill-buffer BMP, the output file's failures and the statistics line,
// through the real binary.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "e2e/image_magick.h"
#include "support/bmp_file.h"
#include "support/native_path.h"
#include "support/run_process.h"

namespace kolamo::testing {
namespace {

const std::string kConvert = imageMagickConvert();

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}
uint32_t le16(const std::string& s, size_t at) { return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8; }

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Every pixel of the test picture differs from the others in each channel.
std::array<uint8_t, 3> pixelAt(int x, int y) {
  return {uint8_t(40 * x + y + 1), uint8_t(60 * y + x + 2), uint8_t(200 - 30 * x - 40 * y)};
}

struct OutputRun {
  TempDir dir;
  ProcessResult result;

  // Writes a width x height PNG of pixelAt() to pics/<name> through ImageMagick.
  void makePicture(const std::string& name, int width, int height) {
    std::string ppm = "P3\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (uint8_t c : pixelAt(x, y)) ppm += std::to_string(c) + " ";
      }
      ppm += "\n";
    }
    // One source per picture: under Wine a converter started for an earlier picture may still
    // be reading its source when the next one is written.
    const std::string source = name + ".ppm";
    dir.write(source, ppm);
    std::filesystem::create_directories(dir.file("pics"));
    // Names relative to the folder: under Wine the converter sees only Unix paths.
    const ProcessResult made = runProcess(
        {kConvert, source, "-define", "png:exclude-chunk=bKGD,gAMA,cHRM", "pics/" + name},
        dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.out;
  }
  void run(std::vector<std::string> args) {
    args.insert(args.begin(), "path=pics");
    result = runKolamo(args, dir.path());
  }
};

bool haveConvert() { return !kConvert.empty() && std::filesystem::exists(kConvert); }

// The bytes the 24-bit file must hold for an output of width x height whose top-left
// picW x picH pixels are the test picture and the rest black.
std::string expectedBmp(int width, int height, int picW, int picH) {
  RgbPicture expected{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<uint8_t, 3> rgb =
          x < picW && y < picH ? pixelAt(x, y) : std::array<uint8_t, 3>{0, 0, 0};
      expected.rgb.insert(expected.rgb.end(), rgb.begin(), rgb.end());
    }
  }
  return bmpFile(expected, {.imageSize = true});
}

TEST(OutputBmp, ByteForByteWithRowPadding) {
  if (!haveConvert()) GTEST_SKIP() << "no convert-im6.q16 on PATH";
  struct Case {
    int width, height;
  };
  // Widths whose rows need 1, 3 and 2 bytes of padding.
  for (const Case& c : {Case{5, 3}, Case{7, 4}, Case{6, 3}}) {
    OutputRun r;
    r.makePicture("a.png", 5, 3);
    r.run({"outwidth=" + std::to_string(c.width), "outheight=" + std::to_string(c.height),
           "noscale", "outfile=out.bmp"});
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out;
    const std::string file = r.dir.read("out.bmp");
    EXPECT_EQ(file, expectedBmp(c.width, c.height, 5, 3)) << c.width << " x " << c.height;
    // The first pixel byte is the blue of the bottom-left canvas pixel.
    ASSERT_GT(file.size(), 54u);
    const uint8_t bottomLeftBlue = c.height == 3 ? pixelAt(0, 2)[2] : 0;
    EXPECT_EQ(uint8_t(file[54]), bottomLeftBlue);
  }
}

TEST(OutputBmp, WideOutputIsPaddedPerRow) {
  if (!haveConvert()) GTEST_SKIP() << "no convert-im6.q16 on PATH";
  OutputRun r;
  r.makePicture("a.png", 5, 2);
  r.run({"outwidth=1366", "outheight=2", "noscale", "outfile=wide.bmp"});
  ASSERT_EQ(r.result.exitCode, 0) << r.result.out;
  const std::string file = r.dir.read("wide.bmp");
  EXPECT_EQ(le32(file, 2), 54u + 4100u * 2);
  EXPECT_EQ(le32(file, 34), 4100u * 2);
  ASSERT_EQ(file.size(), 54u + 4100u * 2);
  // The picture's row 1 is the canvas's bottom row, stored first.
  EXPECT_EQ(uint8_t(file[54]), pixelAt(0, 1)[2]);
  EXPECT_EQ(uint8_t(file[54 + 4100]), pixelAt(0, 0)[2]);
  EXPECT_EQ(file.substr(54 + 4098, 2), std::string(2, '\0'));
}

TEST(FillBufferBmp, PaletteAndMarkedSpace) {
  if (!haveConvert()) GTEST_SKIP() << "no convert-im6.q16 on PATH";
  OutputRun r;
  r.makePicture("a.png", 5, 3);
  r.run({"outwidth=7", "outheight=4", "noscale", "outfile=out.bmp", "fillbuf=fill.bmp"});
  ASSERT_EQ(r.result.exitCode, 0) << r.result.out;
  const std::string fill = r.dir.read("fill.bmp");
  ASSERT_EQ(fill.size(), 54u + 1024 + 8 * 4);
  EXPECT_EQ(fill.substr(0, 2), "BM");
  const std::pair<size_t, uint32_t> fields[] = {{2, 54 + 1024 + 32},
                                                {6, 0},
                                                {10, 1078},
                                                {14, 40},
                                                {18, 7},
                                                {22, 4},
                                                {30, 0},
                                                {34, 32},
                                                {38, 0},
                                                {42, 0},
                                                {46, 256},
                                                {50, 256}};
  for (const auto& [at, value] : fields) EXPECT_EQ(le32(fill, at), value) << "offset " << at;
  EXPECT_EQ(le16(fill, 26), 1u);
  EXPECT_EQ(le16(fill, 28), 8u);
  EXPECT_EQ(fill.substr(54, 4), std::string(4, '\0'));
  EXPECT_EQ(fill.substr(58, 1020), std::string(1020, '\xff'));
  // Bottom row free; above it the picture's 5 columns are filled, the 2 beside it free.
  const std::string freeRow(8, '\0');
  const std::string markedRow = std::string(5, '\xff') + std::string(3, '\0');
  EXPECT_EQ(fill.substr(1078), freeRow + markedRow + markedRow + markedRow);
}

TEST(FillBufferBmp, AFilledMosaicIsWhite) {
  if (!haveConvert()) GTEST_SKIP() << "no convert-im6.q16 on PATH";
  OutputRun r;
  r.makePicture("a.png", 5, 3);
  r.makePicture("b.png", 5, 3);  // the second attempt finds no space left
  r.run({"outwidth=5", "outheight=3", "noscale", "mosaic", "outfile=out.bmp", "fillbuf=fill.bmp"});
  EXPECT_EQ(r.result.exitCode, 99) << r.result.out;
  const std::string fill = r.dir.read("fill.bmp");
  ASSERT_EQ(fill.size(), 1078u + 8 * 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(fill.substr(1078 + 8 * size_t(row), 8),
              std::string(5, '\xff') + std::string(3, '\0'));
  }
}

TEST(OutputFile, EmptyNameCannotBeOpened) {
  OutputRun r;
  r.dir.write("pics/a.png", "not a picture");
  r.run({"outwidth=8", "outheight=8", "outfile=", "fillbuf=fill.bmp"});
  EXPECT_EQ(r.result.exitCode, 20);
  EXPECT_TRUE(contains(r.result.out, "Can't open output file  - fatal error.\n")) << r.result.out;
  // The run ends there: no fill buffer, no statistics.
  EXPECT_FALSE(contains(r.result.out, "total pictures read"));
  EXPECT_FALSE(std::filesystem::exists(r.dir.file("fill.bmp")));
}

TEST(OutputFile, FailedWriteKeepsThePreviousFile) {
  OutputRun r;
  r.dir.write("pics/a.png", "not a picture");
  r.dir.write("out.bmp", "the previous output");
  r.run({"outwidth=8", "outheight=8", "maxerr=1", "outfile=out.bmp"});
  EXPECT_EQ(r.result.exitCode, 30) << r.result.out;
  EXPECT_TRUE(contains(r.result.out, "Write to file failed - fatal error.\n"));
  EXPECT_FALSE(contains(r.result.out, "total pictures read"));
  EXPECT_EQ(r.dir.read("out.bmp"), "the previous output");
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(r.dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.bmp", "pics"}));
}

TEST(OutputFile, APathThatCannotBeOpenedIsKnownBeforeWriting) {
  if (!haveConvert()) GTEST_SKIP() << "no convert-im6.q16 on PATH";
  // A folder at the path, and a path whose folder does not exist.
  for (const std::string outfile : {"taken", "missing/out.bmp"}) {
    OutputRun r;
    r.makePicture("a.png", 5, 3);
    r.dir.write("taken/inside.txt", "kept");
    r.run({"outwidth=5", "outheight=3", "noscale", "outfile=" + outfile, "fillbuf=fill.bmp"});
    EXPECT_EQ(r.result.exitCode, 20) << outfile << "\n" << r.result.out;
    EXPECT_TRUE(contains(r.result.out, "Can't open output file " + outfile + " - fatal error.\n"))
        << r.result.out;
    EXPECT_FALSE(contains(r.result.out, "Write to file failed"));
    EXPECT_FALSE(contains(r.result.out, "total pictures read"));
    EXPECT_EQ(r.dir.read("taken/inside.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(r.dir.file("missing")));
    EXPECT_FALSE(std::filesystem::exists(r.dir.file("fill.bmp")));
  }
}

TEST(OutputFile, AnOutputABmpCannotDescribeFailsBeforeAnyWork) {
  OutputRun r;
  r.dir.write("pics/a.png", "not a picture");
  r.dir.write("out.bmp", "the previous output");
  // 65536 x 21846 pixels need 4295098422 bytes, past what the 32-bit size fields can state.
  r.run({"outwidth=65536", "outheight=21846", "outfile=out.bmp"});
  EXPECT_EQ(r.result.exitCode, 30);
  EXPECT_EQ(r.result.out, "Write to file failed - fatal error.\n");
  EXPECT_EQ(r.dir.read("out.bmp"), "the previous output");
  // A PNG output has no such limit: the run goes on (and fails here only for want of a picture).
  r.run({"outwidth=65536", "outheight=21846", "outfile=out.png"});
  EXPECT_EQ(r.result.exitCode, 30);
  EXPECT_TRUE(contains(r.result.out, "Scanning pics...")) << r.result.out;
}

TEST(OutputFile, PathValuesPastThePathLimitAreOptionErrors) {
  // 1024 characters whose first 1023 name keep.bin in the folder: cut short they would name it.
  std::string overLong;
  for (int i = 0; i < 507; ++i) overLong += "./";
  overLong += "/keep.binx";
  ASSERT_EQ(overLong.size(), 1024u);
  for (const std::string keyword : {"path=", "outfile=", "map=", "fillbuf=", "atlas="}) {
    OutputRun r;
    r.dir.write("pics/a.png", "not a picture");
    r.dir.write("keep.bin", "kept");
    r.run({"outwidth=8", "outheight=8", keyword + overLong});
    EXPECT_EQ(r.result.exitCode, 2) << keyword;
    EXPECT_TRUE(contains(r.result.out, "## Error - the " + keyword +
                                           " value is 1024 characters long; a path may have at "
                                           "most 1023.\n"))
        << r.result.out;
    EXPECT_FALSE(contains(r.result.out, "Scanning")) << keyword;
    EXPECT_EQ(r.dir.read("keep.bin"), "kept") << keyword;
  }
}

TEST(OutputFile, DefaultIsBackdropInTheCurrentFolder) {
  if (!haveConvert()) GTEST_SKIP() << "no convert-im6.q16 on PATH";
  if (kWindowsPaths) GTEST_SKIP() << "on Windows it lies in the Windows folder (win32 tests)";
  OutputRun r;
  r.makePicture("a.png", 5, 3);
  r.run({"outwidth=5", "outheight=3", "noscale"});
  ASSERT_EQ(r.result.exitCode, 0) << r.result.out;
  EXPECT_EQ(r.dir.read("Backdrop.bmp"), expectedBmp(5, 3, 5, 3));
}

TEST(Statistics, TheLastLineCountsReadAndFailedPictures) {
  if (!haveConvert()) GTEST_SKIP() << "no convert-im6.q16 on PATH";
  OutputRun r;
  r.makePicture("b.png", 5, 3);
  r.dir.write("pics/a.png", "not a picture");
  r.run({"outwidth=5", "outheight=3", "noscale", "firstfile", "outfile=out.bmp"});
  ASSERT_EQ(r.result.exitCode, 0) << r.result.out;
  const std::string last =
      "Draw at: 0,0\n1 total pictures read, 0 dupes, 0 blank, 0 flipped, 1 files "
      "failed/discarded\n";
  const size_t at = r.result.out.rfind(last);
  ASSERT_NE(at, std::string::npos) << r.result.out;
  // Only the desktop refresh may follow, where the shell has a desktop object (Windows).
  const std::string after = r.result.out.substr(at + last.size());
  EXPECT_TRUE(after.empty() || after == "Active desktop refresh...\n0 items...\n") << r.result.out;
}

}  // namespace
}  // namespace kolamo::testing
