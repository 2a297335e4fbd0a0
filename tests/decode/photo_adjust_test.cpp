#include "decode/photo_adjust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decode/decode_picture.h"
#include "decode/photo_metadata.h"
#include "support/fake_platform.h"
#include "tests/decode/fixture_files.h"

namespace kolamo {
namespace {

const FixtureFolder kPhotos{"photos"};

// The largest difference of one sample; -1 when the sizes differ.
int largestDifference(const DecodedPicture& picture, const Ppm& expected) {
  if (picture.width != expected.width || picture.height != expected.height ||
      picture.pixels.size() != expected.pixels.size()) {
    return -1;
  }
  int largest = 0;
  for (size_t i = 0; i < expected.pixels.size(); ++i) {
    largest = std::max(largest, std::abs(int{picture.pixels.data()[i]} - int{expected.pixels[i]}));
  }
  return largest;
}

class PhotoDecode : public testing::Test {
 protected:
  DecodedPicture decode(const std::string& name, PhotoOptions photo, bool pinkAlpha = false) {
    const Bytes file = kPhotos.file(name);
    EXPECT_FALSE(file.empty()) << name;
    DecodedPicture picture;
    DecoderState state;
    EXPECT_EQ(
        decodePictureBytes(file, textFromUtf8(name), pinkAlpha, state, console_, picture, photo),
        DecodeOutcome::read);
    return picture;
  }

  FakePlatform platform_;
  Console console_{platform_};
};

const PhotoOptions kTurn{true, false};
const PhotoOptions kColour{false, true};

// Every orientation tag, as Pillow wrote it into a JPEG's EXIF and a PNG's eXIf chunk: upright
// as Pillow's exif_transpose shows it under autorotate, as stored without. JPEG pixels may
// differ by a rounding of the two decoders' settings.
TEST_F(PhotoDecode, EveryOrientationTagComesOutUpright) {
  for (const char* ext : {"jpg", "png"}) {
    const int tolerance = std::string(ext) == "jpg" ? 2 : 0;
    for (int n = 1; n <= 8; ++n) {
      const std::string name = "orient_" + std::to_string(n) + "." + ext;
      SCOPED_TRACE(name);
      const DecodedPicture turned = decode(name, kTurn);
      const int upright = largestDifference(turned, kPhotos.ppm(name + ".upright.ppm"));
      EXPECT_TRUE(upright >= 0 && upright <= tolerance) << upright;
      EXPECT_EQ(turned.width, 36u);
      const DecodedPicture stored = decode(name, {});
      const int asStored = largestDifference(stored, kPhotos.ppm(name + ".ppm"));
      EXPECT_TRUE(asStored >= 0 && asStored <= tolerance) << asStored;
    }
  }
  EXPECT_EQ(platform_.out, "");
}

// A TIFF's Orientation tag: the reader puts rows and columns in order by itself (and stays so
// without autorotate); autorotate adds the turn of the tags 5 to 8.
TEST_F(PhotoDecode, TiffOrientationTagsComeOutUpright) {
  for (int n = 1; n <= 8; ++n) {
    const std::string name = "orient_" + std::to_string(n) + ".tif";
    SCOPED_TRACE(name);
    EXPECT_EQ(largestDifference(decode(name, kTurn), kPhotos.ppm(name + ".upright.ppm")), 0);
    const DecodedPicture plain = decode(name, {});
    EXPECT_EQ(plain.width, n <= 4 ? 36u : 20u);
  }
}

// Display P3 and Adobe RGB pictures, converted to sRGB: within one level of Pillow's ImageCms
// on Pillow's own decode of the file; unchanged without colourmanage.
TEST_F(PhotoDecode, EmbeddedProfilesAreConvertedToSrgb) {
  for (const char* name : {"p3.jpg", "p3.png", "p3.tif", "adobergb.jpg"}) {
    SCOPED_TRACE(name);
    const Ppm srgb = kPhotos.ppm(std::string(name) + ".srgb.ppm");
    const Ppm stored = kPhotos.ppm(std::string(name) + ".ppm");
    EXPECT_LE(largestDifference(decode(name, kColour), srgb), 1);
    EXPECT_GE(largestDifference(decode(name, kColour), srgb), 0);
    EXPECT_EQ(largestDifference(decode(name, {}), stored), 0);
    // The conversion changes the picture: the test could not pass without it.
    EXPECT_GT(largestDifference(decode(name, {}), srgb), 5);
  }
  EXPECT_EQ(platform_.out, "");
}

TEST_F(PhotoDecode, ABrokenProfileIsIgnoredWithOneWarning) {
  const DecodedPicture picture = decode("broken_profile.jpg", kColour);
  EXPECT_EQ(largestDifference(picture, kPhotos.ppm("broken_profile.jpg.ppm")), 0);
  EXPECT_EQ(platform_.out, "Warning - broken colour profile ignored: broken_profile.jpg\n");
  platform_.out.clear();
  decode("broken_profile.jpg", {});
  EXPECT_EQ(platform_.out, "");
}

// A worker's decode prints nothing: the picture fails, and the loop decodes it again.
TEST_F(PhotoDecode, ABrokenProfileFailsTheWorkersDecodeSilently) {
  PhotoOptions photo = kColour;
  photo.failOnWarning = true;
  EXPECT_FALSE(decode("broken_profile.jpg", photo).hasPixels());
  EXPECT_TRUE(decode("p3.jpg", photo).hasPixels());
  EXPECT_EQ(platform_.out, "");
}

// The key colour of pinkalpha is what the output keys on: the conversion leaves it.
TEST_F(PhotoDecode, TheKeyColourStaysUnderPinkalpha) {
  DecodedPicture picture;
  picture.width = 3;
  picture.height = 1;
  picture.pixels = allocateBuffer(9, BufferStart::zeroed);
  const uint8_t rgb[9] = {255, 0, 255, 200, 30, 40, 255, 0, 255};
  std::copy(rgb, rgb + 9, picture.pixels.data());
  const Bytes profile = kPhotos.file("display-p3.icc");
  ASSERT_EQ(convertProfileToSrgb(picture, profile, true), ProfileOutcome::converted);
  EXPECT_EQ(bytesOf(picture.pixels),
            (Bytes{255, 0, 255, picture.pixels.data()[3], picture.pixels.data()[4],
                   picture.pixels.data()[5], 255, 0, 255}));
  EXPECT_NE(picture.pixels.data()[3], 200);
}

TEST(PhotoSize, TheSizeOrdersSeeTheTurnedSize) {
  FakePlatform platform;
  const std::string dir = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/photos/";
  for (const char* name : {"orient_6.jpg", "orient_8.png", "orient_5.tif"}) {
    SCOPED_TRACE(name);
    const Text path = textFromUtf8(dir + name);
    const Dimensions plain = probeDimensions(platform, path);
    const Dimensions turned = probeDimensions(platform, path, PhotoOptions{true});
    EXPECT_EQ(plain.width, 20u);
    EXPECT_EQ(plain.height, 36u);
    EXPECT_EQ(turned.width, 36u);
    EXPECT_EQ(turned.height, 20u);
  }
  const Dimensions mirrored =
      probeDimensions(platform, textFromUtf8(dir + "orient_2.jpg"), PhotoOptions{true});
  EXPECT_EQ(mirrored.width, 36u);
}

TEST(PixelTurn, AllTurnsOfATwoByThreePicture) {
  // 2 wide, 3 high; pixel values 1 to 6 in the red sample, row by row.
  const struct {
    uint16_t tag;
    uint32_t width;
    std::vector<uint8_t> reds;
  } cases[] = {
      {1, 2, {1, 2, 3, 4, 5, 6}}, {2, 2, {2, 1, 4, 3, 6, 5}}, {3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 2, {5, 6, 3, 4, 1, 2}}, {5, 3, {1, 3, 5, 2, 4, 6}}, {6, 3, {5, 3, 1, 6, 4, 2}},
      {7, 3, {6, 4, 2, 5, 3, 1}}, {8, 3, {2, 4, 6, 1, 3, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    DecodedPicture picture;
    picture.width = 2;
    picture.height = 3;
    picture.pixels = allocateBuffer(18, BufferStart::zeroed);
    for (int i = 0; i < 6; ++i) picture.pixels.data()[i * 3] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(turnPicture(picture, turnForOrientation(c.tag)), ReadError::none);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, 6 / c.width);
    std::vector<uint8_t> reds;
    for (int i = 0; i < 6; ++i) reds.push_back(picture.pixels.data()[i * 3]);
    EXPECT_EQ(reds, c.reds);
  }
}

}  // namespace
}  // namespace kolamo
