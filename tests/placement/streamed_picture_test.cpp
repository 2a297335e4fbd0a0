/*
 * Checks decodeForDrawing, which either resamples a JPEG to its drawn size without keeping the
 * whole picture, or decodes the picture whole and leaves the scaling for later. Each test builds a
 * Streaming, changes its settings, then calls decode, which hands those settings on. Expected
 * bytes come from the longer way round: decodePicture reads the whole picture, then
 * resampleBSpline or fillCopy scales it, and the two results must agree byte for byte. Both ways
 * can share one decoder and platform, so the decoder's state is checked before the second decode.
 */
#include "placement/streamed_picture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "placement/resample.h"
#include "placement/single_picture.h"
#include "support/fake_platform.h"
#include "support/run_process.h"
#include "tests/placement/placement_record.h"

namespace kolamo {
namespace {

using testing::TempDir;

// Ends in a slash, as fixture names are appended to it directly.
const std::string kFixtures = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/";

// Binary mode and stream buffer iterators keep every byte, whitespace included. A file that can't
// be opened gives an empty string, not an error.
std::string readBinary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Streaming {
  FakePlatform platform;
  // Built from platform, so platform has to stay declared before it: members are constructed in
  // declaration order.
  PlacementRecord k{platform};
  TempDir dir;

  Streaming() {
    k.settings.outputWidth = 200;
    k.settings.outputHeight = 150;
    k.settings.minMosaicWidth = 0;
    k.settings.minMosaicHeight = 0;
  }
  // The text is kept in paths so that the view returned still has something to point at after the
  // call. The tests ask for one path per Streaming; a further call may move the stored texts.
  TextView path(const std::string& fixture) {
    paths.push_back(textFromOsBytes(kFixtures + fixture));
    return paths.back();
  }
  // The context is built anew on each call, so settings changed after construction still take
  // effect.
  DecodeOutcome decode(TextView file, DecodedPicture& picture, ScaledPicture& scaled) {
    DecodeContext ctx{k.platform, k.console, k.decoder, k.settings.pinkAlpha,
                      photoOptions(k.settings)};
    return decodeForDrawing(k, ctx, file, picture, scaled);
  }
  std::vector<Text> paths;
};

// The whole picture decoded and resampled as drawing scales it.
std::vector<uint8_t> wholeScaled(Streaming& s, TextView file, int32_t w, int32_t h) {
  DecodedPicture whole;
  DecodeContext ctx{s.k.platform, s.k.console, s.k.decoder, false, {}};
  // Goes through the decoder of `s`, so what an earlier decode left there must be checked before
  // this runs.
  EXPECT_EQ(decodePicture(ctx, file, whole), DecodeOutcome::read);
  std::vector<uint8_t> out(size_t(w) * h * 3);
  resampleBSpline(whole.pixels.data(), int32_t(whole.width), int32_t(whole.height), out.data(), w,
                  h);
  return out;
}

TEST(DecodeForDrawing, AJpegAloneInItsRegionComesScaledToItsDrawnSize) {
  const struct {
    const char* file;
    int32_t outW, outH;  // the output
    // The tighter side sets the scale. A 97x61 picture in 200x150 is limited by its width: 61 *
    // 200 / 97 = 125.8, so 200x126.
    int32_t w, h;        // the drawn size, fitted to it
  } cases[] = {{"stream/odd.jpg", 200, 150, 200, 126},
               {"stream/tall.jpg", 200, 150, 23, 150},
               {"stream/one.jpg", 7, 5, 5, 5},
               {"stream/cmyk.jpg", 31, 400, 31, 23},
               {"stream/progressive.jpg", 64, 64, 64, 42},
               {"stream/grey.jpg", 1000, 1000, 1000, 626}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Streaming s;
    s.k.settings.outputWidth = c.outW;
    s.k.settings.outputHeight = c.outH;
    DecodedPicture picture;
    ScaledPicture scaled;
    const TextView file = s.path(c.file);
    ASSERT_EQ(s.decode(file, picture, scaled), DecodeOutcome::read);
    // The picture still carries its kind and size, but its pixels were never kept whole.
    EXPECT_FALSE(picture.hasPixels());
    EXPECT_EQ(picture.kind, PictureKind::jpeg);
    EXPECT_EQ(s.k.decoder.lastKitError, ReadError::none);
    ASSERT_TRUE(scaled.exists());
    EXPECT_EQ(scaled.width, c.w);
    EXPECT_EQ(scaled.height, c.h);
    EXPECT_EQ(s.k.decoder.lastWidth, picture.width);
    const std::vector<uint8_t> want = wholeScaled(s, file, c.w, c.h);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), scaled.pixels.data()));
    // The whole decode in wholeScaled writes to the same platform, so this covers both reads.
    EXPECT_EQ(s.platform.out, "");  // nothing printed for a picture read well
  }
}

// Under fill the centred cut of the region's aspect is scaled: rows above and below it and the
// columns beside it are read and dropped.
TEST(DecodeForDrawing, UnderFillTheCutIsScaledToTheWholeRegion) {
  const struct {
    const char* file;
    int32_t outW, outH;
    // The largest part with the region's aspect, in source pixels. For 97x61 drawn to 200x50 the
    // full width stays, the height is 97 * 50 / 200 = 24.25, so 24, and the top is (61 - 24) / 2 =
    // 18.5, so 18. The last case would come to 0.88 rows and keeps one.
    PictureCut cut;
  } cases[] = {{"stream/odd.jpg", 200, 50, {0, 18, 97, 24}},
               {"stream/tall.jpg", 100, 100, {0, 171, 61, 61}},
               {"stream/wide.jpg", 40, 300, {177, 0, 35, 263}},
               {"stream/cmyk.jpg", 1000, 10, {0, 32, 88, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Streaming s;
    s.k.settings.regionCover = RegionCover::fill;
    s.k.settings.outputWidth = c.outW;
    s.k.settings.outputHeight = c.outH;
    DecodedPicture picture;
    ScaledPicture scaled;
    const TextView file = s.path(c.file);
    ASSERT_EQ(s.decode(file, picture, scaled), DecodeOutcome::read);
    ASSERT_TRUE(scaled.exists());
    EXPECT_EQ(scaled.width, c.outW);
    EXPECT_EQ(scaled.height, c.outH);
    EXPECT_EQ(s.k.decoder.lastKitError, ReadError::none);
    DecodedPicture whole;
    DecodeContext ctx{s.k.platform, s.k.console, s.k.decoder, false, {}};
    ASSERT_EQ(decodePicture(ctx, file, whole), DecodeOutcome::read);
    // The table pins the cut itself, so a wrong centredCut can't pass by shifting the expected and
    // the streamed pixels alike.
    const PictureCut cut = centredCut(whole.width, whole.height, c.outW, c.outH);
    EXPECT_EQ(cut.x, c.cut.x);
    EXPECT_EQ(cut.y, c.cut.y);
    EXPECT_EQ(cut.width, c.cut.width);
    EXPECT_EQ(cut.height, c.cut.height);
    const Buffer want = fillCopy(whole.pixels.data(), whole.width, cut, c.outW, c.outH, nullptr);
    ASSERT_TRUE(want);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), scaled.pixels.data()));
  }
}

// What needs the whole picture, draws it otherwise or places it where the size is not known
// before decoding: the picture is decoded whole, and no scaled copy is made.
TEST(DecodeForDrawing, WhatNeedsTheWholePictureDecodesItWhole) {
  const struct {
    const char* what;
    std::function<void(Streaming&)> set;
    // A 97x61 JPEG that streams under the default settings, so each case differs from the control
    // by its one change.
    const char* file = "stream/odd.jpg";
  } cases[] = {
      {"as it is", [](Streaming&) {}},  // the control: streamed
      {"mosaic", [](Streaming& s) { s.k.loop.mosaic = true; }},
      {"a fill buffer with pictures",
       [](Streaming& s) { ASSERT_TRUE(createFillBuffer(s.k.fill, 200, 150)); }},
      {"color", [](Streaming& s) { s.k.settings.requireColour = true; }},
      {"skipblank", [](Streaming& s) { s.k.settings.skipBlank = true; }},
      {"trim", [](Streaming& s) { s.k.settings.trim = true; }},
      {"noscale", [](Streaming& s) { s.k.settings.maxScale = -1; }},
      {"force43", [](Streaming& s) { s.k.settings.force43 = true; }},
      {"randomsize", [](Streaming& s) { s.k.settings.randomSize = true; }},
      {"blurfill", [](Streaming& s) { s.k.settings.regionCover = RegionCover::blurFill; }},
      {"autorotate", [](Streaming& s) { s.k.settings.autorotate = true; }},
      {"colourmanage", [](Streaming& s) { s.k.settings.colourManage = true; }},
      {"drawn at its own size",
       [](Streaming& s) { s.k.settings.outputWidth = 97, s.k.settings.outputHeight = 61; }},
      {"declined by maxscale", [](Streaming& s) { s.k.settings.maxScale = 1; }},
      {"a PNG file", [](Streaming&) {}, "decode/interlaced.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Streaming s;
    // An ASSERT that fails inside a `set` function returns from that function only; the test goes
    // on to decode.
    c.set(s);
    DecodedPicture picture;
    ScaledPicture scaled;
    ASSERT_EQ(s.decode(s.path(c.file), picture, scaled), DecodeOutcome::read);
    const bool control = std::string(c.what) == "as it is";
    // Exactly one of the two results must be there: the scaled copy for the control, the whole
    // pixels for the rest.
    EXPECT_EQ(scaled.exists(), control);
    EXPECT_EQ(picture.hasPixels(), !control);
  }
}

TEST(DecodeForDrawing, AFailedPictureLeavesNoScaledCopyAndReportsAsTheWholeRead) {
  TempDir dir;
  std::string bytes = readBinary(kFixtures + "stream/progressive.jpg");
  // Half of the bytes still hold the header, so the size is known, but the image data breaks off.
  dir.write("cut.jpg", bytes.substr(0, bytes.size() / 2));
  Streaming s;
  DecodedPicture picture;
  ScaledPicture scaled;
  const Text file = textFromOsBytes(dir.file("cut.jpg"));
  // A truncated picture still counts as read; the failure shows only in lastKitError and in the
  // absent pixels.
  ASSERT_EQ(s.decode(file, picture, scaled), DecodeOutcome::read);
  EXPECT_FALSE(scaled.exists());
  EXPECT_FALSE(picture.hasPixels());
  EXPECT_EQ(picture.width, 301u);
  EXPECT_EQ(picture.height, 199u);
  EXPECT_EQ(s.k.decoder.lastKitError, ReadError::truncated);
  // A fresh decoder, so that its lastKitError can only come from the whole read.
  Streaming whole;
  DecodedPicture wholePicture;
  DecodeContext ctx{whole.k.platform, whole.k.console, whole.k.decoder, false, {}};
  ASSERT_EQ(decodePicture(ctx, file, wholePicture), DecodeOutcome::read);
  EXPECT_EQ(whole.k.decoder.lastKitError, s.k.decoder.lastKitError);
}

}  // namespace
}  // namespace kolamo
