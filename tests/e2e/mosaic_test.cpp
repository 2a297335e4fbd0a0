// Mosaics and the placement loop's stops, through the real binary.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/native_path.h"
#include "support/run_process.h"

namespace kolamo::testing {
namespace {

// Ends in a slash because copy() appends the bare picture name to it.
const std::string kFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/sprites/";

// Each search resumes one character after the last match began, so overlapping matches count too:
// "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Goes from the highest byte down, shifting the earlier ones up: bytes 40 00 00 00 (hex) give 64.
// The cast to uint8_t keeps a char above 0x7f from being sign-extended over the bytes already
// gathered. Nothing checks the range, so `at` + 3 must lie inside the string.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

// One run in a temporary folder of its own. Pictures go into pics/ first, then run() stores the
// exit code and printed text in `result`; the output files can be read as long as the object
// lives.
struct MosaicRun {
  TempDir dir;
  ProcessResult result;

  void copy(const std::string& name) {
    std::filesystem::create_directories(dir.file("pics"));
    std::filesystem::copy_file(kFixtures + name, dir.file("pics/" + name));
  }
  void run(std::vector<std::string> args) {
    args.insert(args.end(), {"path=" + dir.file("pics"), "outfile=" + dir.file("out.bmp")});
    result = runKolamo(args, dir.path());
  }
};

TEST(Mosaic, EverySamplePictureDecodes) {
  // The sample run's mosaic: every sample is placed or tried, and none fails.
  TempDir dir;
  const ProcessResult r =
      runKolamo({"path=" + std::string(KOLAMO_SOURCE_DIR) + "/samples", "mosaic", "outwidth=1280",
                 "outheight=720", "minmosaicx=100", "minmosaicy=75", "maxmosaicx=430",
                 "maxmosaicy=330", "outfile=" + dir.file("out.bmp"), "returnfailed"},
                dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(count(r.out, "Failed reading image file."), 0u) << r.out;
  // The leading space is part of the match, so a count such as "10 files" is not taken for zero.
  EXPECT_EQ(count(r.out, " 0 files failed/discarded"), 1u) << r.out;
}

TEST(Mosaic, FillsTheOutputAndExits99) {
  MosaicRun m;
  for (const char* name : {"a.png", "b.png", "c.png", "d-offs-only.png", "photo.jpg"}) m.copy(name);
  // Each picture leaves less than the minimum beside it, so its whole target is taken.
  m.run({"outwidth=64", "outheight=48", "mosaic", "minmosaicx=40", "minmosaicy=30",
         "fillbuf=" + m.dir.file("fill.bmp")});
  EXPECT_EQ(m.result.exitCode, 99) << m.result.out;
  EXPECT_NE(m.result.out.find("*** All available space filled\n"), std::string::npos);
  // The first picture takes all the space. The second is chosen before the lack of room is
  // noticed, so there are two choices but only one picture read in the summary.
  EXPECT_EQ(count(m.result.out, "Chose #"), 2u);
  EXPECT_NE(m.result.out.find("1 total pictures read, 0 dupes, 0 blank, 0 flipped, 0 files "
                              "failed/discarded\n"),
            std::string::npos)
      << m.result.out;
  const std::string out = m.dir.read("out.bmp");
  ASSERT_GE(out.size(), 54u);
  // A BMP states its width at byte 18 and its height at byte 22; the check for 54 bytes, the two
  // headers, makes both reads valid.
  EXPECT_EQ(le32(out, 18), 64u);
  EXPECT_EQ(le32(out, 22), 48u);
  // Every byte of the fill buffer is marked.
  const std::string fill = m.dir.read("fill.bmp");
  ASSERT_GE(fill.size(), 54u);
  // Byte 10 holds the position of the pixel data. The search for zeros must start there, because
  // the headers contain zero bytes of their own.
  const uint32_t offset = le32(fill, 10);
  // One byte per pixel: 64 is a multiple of 4, so rows have no padding and the data is 64 * 48 =
  // 3072 bytes.
  ASSERT_EQ(fill.size(), offset + 64u * 48u);
  EXPECT_EQ(fill.find('\0', offset), std::string::npos);
}

TEST(Mosaic, MaxErrorsZeroPlacesNothing) {
  MosaicRun m;
  m.copy("a.png");
  m.run({"outwidth=64", "outheight=48", "mosaic", "maxerr=0"});
  EXPECT_NE(m.result.out.find("Too many errors - declaring completion.\n"), std::string::npos);
  // With no errors allowed the loop ends before the first choice, although a good picture is
  // there.
  EXPECT_EQ(m.result.out.find("Chose #"), std::string::npos);
  EXPECT_EQ(m.result.exitCode, 30) << m.result.out;  // nothing drawn, nothing to write
}

TEST(Mosaic, SixUndecodableFilesThenTooManyErrors) {
  MosaicRun m;
  for (int i = 0; i < 6; ++i) {
    m.dir.write("pics/text" + std::to_string(i) + ".png", "not a picture at all\n");
  }
  m.run({"outwidth=64", "outheight=48", "mosaic"});
  const std::string& out = m.result.out;
  EXPECT_EQ(count(out, "Chose #"), 6u);
  EXPECT_EQ(count(out, "Unable to indentify file (corrupt?)\n-> "), 6u);
  for (int i = 0; i < 6; ++i) {
    const std::string path = joined(m.dir.file("pics"), "text" + std::to_string(i) + ".png");
    // Ties each message to its own file: the path must end the line before the message and stand
    // again between the arrows. The order of choice is not fixed here, so each file is looked for
    // on its own.
    EXPECT_NE(out.find(": " + path + "\nUnable to indentify file (corrupt?)\n-> " + path + " <-\n"),
              std::string::npos)
        << out;
  }
  const size_t tooMany = out.find("Too many errors - declaring completion.\n");
  ASSERT_NE(tooMany, std::string::npos);
  // rfind gives the last choice, so the stop has to come after all six failures and not between
  // them.
  EXPECT_GT(tooMany, out.rfind("Chose #"));
  EXPECT_EQ(m.result.exitCode, 30) << out;
}

TEST(Mosaic, AListOfOneGoesWithWhatItHas) {
  MosaicRun m;
  m.copy("b.png");
  m.run({"outwidth=64", "outheight=48", "mosaic"});
  const std::string& out = m.result.out;
  // Exactly one match: the only picture is not chosen again once it has been used.
  EXPECT_EQ(count(out, "Chose #0: " + joined(m.dir.file("pics"), "b.png") + "\n"), 1u);
  EXPECT_NE(out.find("No more images to choose from! Going with what we have.\n"),
            std::string::npos);
  EXPECT_NE(
      out.find("1 total pictures read, 0 dupes, 0 blank, 0 flipped, 0 files failed/discarded\n"),
      std::string::npos)
      << out;
  // Running out of pictures is a normal end with code 0, unlike a filled output, which ends with
  // 99.
  EXPECT_EQ(m.result.exitCode, 0) << out;
  EXPECT_EQ(le32(m.dir.read("out.bmp"), 18), 64u);
}

}  // namespace
}  // namespace kolamo::testing
