// blurfill through the real binary: the picture centred as with centre, over the fill copy of
// itself blurred by the documented filter, which a numpy script computes apart from the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/output_checks.h"
#include "support/bmp_file.h"

namespace kolamo::testing {
namespace {

RgbPicture photoLike(int32_t w, int32_t h) {
  RgbPicture p{w, h, {}};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      p.rgb.push_back(uint8_t((x * 255) / w));
      p.rgb.push_back(uint8_t(((x / 8 + y / 8) % 2) * 200 + 20));
      p.rgb.push_back(uint8_t((y * 255) / h));
    }
  }
  return p;
}

std::string composeFile(const TempDir& dir, const std::string& name,
                        const std::vector<std::string>& words) {
  std::vector<std::string> all{"firstfile", "outwidth=320", "outheight=180", "outfile=" + name};
  all.insert(all.end(), words.begin(), words.end());
  const ProcessResult r = runOnPictures(dir, all);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return dir.read(name);
}

TEST(BlurFill, TheBackgroundIsTheFillCopyBlurredByItsDocumentedFilter) {
  struct Case {
    int32_t w, h;
    Rect picture;  // where the fitted picture lands in the 320x180 output
  };
  // Wider and taller than the output; the radius is 180 / 32 = 5 either way.
  const std::vector<Case> cases{{100, 150, {100, 0, 120, 180}}, {400, 100, {0, 50, 320, 80}}};
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("pics/a.bmp", bmpFile(photoLike(c.w, c.h)));
    composeFile(dir, "fill.bmp", {"fill"});
    const std::optional<RgbPicture> centred =
        readBmpFile(composeFile(dir, "centre.bmp", {"centre"}));
    const std::optional<RgbPicture> blurred =
        readBmpFile(composeFile(dir, "blur.bmp", {"blurfill"}));
    const ProcessResult ref = runProcess(
        {"/usr/bin/python3", std::string(KOLAMO_SOURCE_DIR) + "/tests/e2e/blur_reference.py",
         dir.file("fill.bmp"), dir.file("ref.bmp"), "5"},
        dir.path());
    ASSERT_EQ(ref.exitCode, 0) << ref.out;
    const std::optional<RgbPicture> background = readBmpFile(dir.read("ref.bmp"));
    ASSERT_TRUE(centred && blurred && background);
    ASSERT_EQ(blurred->width, 320);
    ASSERT_EQ(blurred->height, 180);
    int differing = 0;
    for (int32_t y = 0; y < 180; ++y) {
      for (int32_t x = 0; x < 320; ++x) {
        const bool inside = c.picture.contains(x, y);
        const uint8_t* want = inside ? centred->at(x, y) : background->at(x, y);
        differing += !std::equal(want, want + 3, blurred->at(x, y));
      }
    }
    EXPECT_EQ(differing, 0) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace kolamo::testing
