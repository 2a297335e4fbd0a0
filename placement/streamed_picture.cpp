#include "placement/streamed_picture.h"

#include "placement/composition.h"
#include "placement/draw_picture.h"
#include "placement/resample.h"
#include "placement/single_picture.h"

namespace kolamo {
namespace {

class DecodedRows : public RowSource {
 public:
  explicit DecodedRows(PictureRows& rows) : rows_(rows) {}
  bool readRows(uint8_t* const* rows, int32_t count) override {
    return rows_.read(rows, static_cast<uint32_t>(count));
  }

 private:
  PictureRows& rows_;
};

// The resampler fed by the decoder, at the size the drawing decides from the picture's header.
class ScaleWhileDecoding : public RowTaker {
 public:
  ScaleWhileDecoding(Composition& k, ScaledPicture& out) : k_(k), out_(out) {}

  bool wants(uint32_t width, uint32_t height) override {
    // The free-space search gives the first picture of a fresh fill buffer the whole area.
    const TargetRect area{0, 0, k_.settings.outputWidth, k_.settings.outputHeight};
    const DrawnSize size = drawnSize(drawContext(k_), area, width, height);
    if (!size.scaled) return false;
    out_.pixels =
        allocateBuffer(static_cast<size_t>(size.width) * size.height * 3, BufferStart::unwritten);
    out_.width = size.width;
    out_.height = size.height;
    width_ = width;
    height_ = height;
    return out_.exists();
  }

  bool take(PictureRows& rows) override {
    DecodedRows source(rows);
    const ResampleStream done =
        resampleBSplineRows(source, static_cast<int32_t>(width_), static_cast<int32_t>(height_),
                            out_.pixels.data(), out_.width, out_.height, &k_.workers);
    if (done != ResampleStream::done) out_ = ScaledPicture{};
    return done == ResampleStream::done;
  }

 private:
  Composition& k_;
  ScaledPicture& out_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace

bool drawnSizeKnownBeforeDecoding(const Composition& k) {
  const Settings& s = k.settings;
  const RegionCover cover = regionCover(s);
  const bool wholePictureTests = s.requireColour || s.skipBlank || s.trim;
  const bool otherDrawing = s.noScale() || s.force43 || s.randomSize ||
                            cover == RegionCover::fill || cover == RegionCover::blurFill;
  return !s.mosaic && !k.fill.exists() && !wholePictureTests && !otherDrawing;
}

DecodeOutcome decodeForDrawing(Composition& k, DecodeContext& decode, TextView path,
                               DecodedPicture& picture, ScaledPicture& scaled) {
  scaled = ScaledPicture{};
  if (!drawnSizeKnownBeforeDecoding(k)) return decodePicture(decode, path, picture);
  ScaleWhileDecoding taker(k, scaled);
  bool streamed = false;
  const DecodeOutcome outcome = decodePictureRows(decode, path, taker, picture, streamed);
  if (!streamed) scaled = ScaledPicture{};
  return outcome;
}

}  // namespace kolamo
