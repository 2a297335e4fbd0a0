// A picture alone in its region is decoded into the resampler a band of rows at a time; the
// real binary must write what it writes for the same pixels decoded whole. The whole decode is
// had from a BMP of the JPEG's decoded pixels (the run at the picture's own size copies them
// unscaled), and for broken files from a run with autorotate, which decodes whole.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/output_checks.h"

namespace kolamo::testing {
namespace {

const std::string kFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/stream/";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
  ProcessResult result;
  std::string picture;  // the written out.bmp
};

Outcome runOn(const std::vector<std::pair<std::string, std::string>>& files,
              std::vector<std::string> words) {
  TempDir dir;
  for (const auto& [name, bytes] : files) dir.write("pics/" + name, bytes);
  words.insert(words.end(), {"firstfile", "sequential", "outfile=out.bmp"});
  Outcome run{runOnPictures(dir, words), ""};
  run.picture = dir.read("out.bmp");
  return run;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void expectSameRun(const Outcome& streamed, const Outcome& whole, const std::string& what) {
  EXPECT_EQ(streamed.result.exitCode, whole.result.exitCode) << what;
  EXPECT_EQ(streamed.result.out, whole.result.out) << what;
  EXPECT_FALSE(streamed.picture.empty()) << what << "\n" << streamed.result.out;
  EXPECT_TRUE(streamed.picture == whole.picture) << what << ": the written pictures differ";
}

std::vector<std::string> sized(int32_t w, int32_t h, std::vector<std::string> more = {}) {
  more.push_back("outwidth=" + std::to_string(w));
  more.push_back("outheight=" + std::to_string(h));
  return more;
}

// Enlarging and shrinking, to odd sizes and to one pixel, each way of drawing a picture alone
// that the decoder feeds the resampler: the top-left corner, centred, over a colour, within a
// padding, stretched, with its first pixel as the background, its cut filling the output.
TEST(StreamedPicture, WritesTheBytesOfThePictureDecodedWhole) {
  const struct {
    const char* file;
    int32_t width, height;
  } files[] = {{"odd.jpg", 97, 61},   {"one.jpg", 1, 1},
               {"row.jpg", 45, 1},    {"column.jpg", 1, 37},
               {"tall.jpg", 61, 403}, {"wide.jpg", 389, 263},
               {"grey.jpg", 123, 77}, {"progressive.jpg", 301, 199},
               {"cmyk.jpg", 88, 66}};
  const std::vector<std::vector<std::string>> cases{
      sized(200, 150),
      sized(31, 17),
      sized(1000, 700),
      sized(3, 500),
      sized(1, 1),
      sized(160, 90, {"centre", "bgcolour=336699"}),
      sized(160, 90, {"padding=7"}),
      sized(123, 45, {"stretch"}),
      sized(120, 200, {"bgfirst", "centre"}),
      sized(300, 40, {"fill"}),
      sized(40, 300, {"fill", "padding=2"}),
      sized(1, 64, {"fill"}),
  };
  for (const auto& f : files) {
    const std::string jpeg = readFile(kFixtures + f.file);
    ASSERT_FALSE(jpeg.empty()) << f.file;
    const Outcome decoded = runOn({{"p.jpg", jpeg}}, sized(f.width, f.height));
    ASSERT_EQ(decoded.result.exitCode, 0) << decoded.result.out;
    for (const std::vector<std::string>& words : cases) {
      std::string what = f.file;
      for (const std::string& w : words) what += " " + w;
      const Outcome streamed = runOn({{"p.jpg", jpeg}}, words);
      Outcome whole = runOn({{"p.bmp", decoded.picture}}, words);
      whole.result.out = replaced(whole.result.out, "p.bmp", "p.jpg");
      expectSameRun(streamed, whole, what);
    }
  }
}

size_t lastMarker(const std::string& jpeg, unsigned char code) {
  for (size_t at = jpeg.size() - 1; at > 0; --at) {
    if (static_cast<unsigned char>(jpeg[at - 1]) == 0xFF &&
        static_cast<unsigned char>(jpeg[at]) == code) {
      return at - 1;
    }
  }
  return std::string::npos;
}

// A broken picture fails (or, cut short in its only scan, is filled in) as it does decoded
// whole, with the same lines, and the next picture is streamed after it.
TEST(StreamedPicture, ABrokenPictureFailsAsItDoesDecodedWhole) {
  const std::string sequential = readFile(kFixtures + "wide.jpg");
  const std::string progressive = readFile(kFixtures + "progressive.jpg");
  const size_t end = lastMarker(sequential, 0xD9);
  ASSERT_NE(end, std::string::npos);
  // A table after the scan whose length leaves a byte over: libjpeg fails the file at its end.
  std::string badTable = sequential;
  badTable.insert(end, std::string("\xFF\xC4\x00\x04\x00\x00", 6));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"cut in its scan", sequential.substr(0, sequential.size() * 2 / 3)},
               {"a bad table after the scan", badTable},
               {"progressive cut in its scans", progressive.substr(0, progressive.size() / 2)},
               {"cut in its header", sequential.substr(0, 40)},
               {"not a JPEG after its signature", sequential.substr(0, 3) + std::string(300, 'x')}};
  const std::string good = readFile(kFixtures + "odd.jpg");
  for (const auto& c : cases) {
    const std::vector<std::pair<std::string, std::string>> files{{"a.jpg", c.bytes},
                                                                 {"b.jpg", good}};
    const Outcome streamed = runOn(files, sized(150, 100));
    const Outcome whole = runOn(files, sized(150, 100, {"autorotate"}));
    expectSameRun(streamed, whole, c.what);
  }
}

}  // namespace
}  // namespace kolamo::testing
