#include "placement/streamed_picture.h"

#include <cstring>

#include "placement/composition.h"
#include "placement/draw_picture.h"
#include "placement/resample.h"
#include "placement/single_picture.h"

namespace kolamo {
namespace {

// The rows of the picture's cut, in order, for the resampler: the rows above the cut are read
// and dropped, and of a cut narrower than the picture each row's part is copied out.
class CutRows : public RowSource {
 public:
  CutRows(PictureRows& rows, uint32_t width, const PictureCut& cut)
      : rows_(rows), width_(width), cut_(cut) {}

  bool readRows(uint8_t* const* rows, int32_t count) override {
    if (!skipTo(static_cast<uint32_t>(cut_.y))) return false;
    if (static_cast<uint32_t>(cut_.width) == width_) return read(rows, count);
    const size_t cutBytes = static_cast<size_t>(cut_.width) * 3;
    uint8_t* row = spare();
    for (int32_t i = 0; i < count; ++i) {
      if (row == nullptr || !read(&row, 1)) return false;
      std::memcpy(rows[i], row + static_cast<size_t>(cut_.x) * 3, cutBytes);
    }
    return true;
  }

  // Reads and drops the rows before `row` not read yet; false when the picture fails.
  bool skipTo(uint32_t row) {
    while (next_ < row) {
      uint8_t* scratch = spare();
      if (scratch == nullptr || !read(&scratch, 1)) return false;
    }
    return true;
  }

 private:
  bool read(uint8_t* const* rows, int32_t count) {
    next_ += static_cast<uint32_t>(count);
    return rows_.read(rows, static_cast<uint32_t>(count));
  }
  uint8_t* spare() {
    if (!row_) row_ = allocateBuffer(static_cast<size_t>(width_) * 3, BufferStart::unwritten);
    return row_ ? row_.data() : nullptr;
  }

  PictureRows& rows_;
  uint32_t width_;
  PictureCut cut_;
  uint32_t next_ = 0;
  Buffer row_;
};

// The resampler fed by the decoder, at the size the drawing decides from the picture's header.
class ScaleWhileDecoding : public RowTaker {
 public:
  ScaleWhileDecoding(Composition& k, ScaledPicture& out) : k_(k), out_(out) {}

  bool wants(uint32_t width, uint32_t height) override {
    // The free-space search gives the first picture of a fresh fill buffer the whole area.
    const AreaSize whole = areaSize(k_);
    const TargetRect area{0, 0, whole.width, whole.height};
    const DrawnSize size = drawnSize(drawContext(k_), area, width, height);
    if (!size.scaled) return false;
    out_.pixels =
        allocateBuffer(static_cast<size_t>(size.width) * size.height * 3, BufferStart::unwritten);
    out_.width = size.width;
    out_.height = size.height;
    width_ = width;
    height_ = height;
    cut_ = size.cut;
    return out_.exists();
  }

  bool take(PictureRows& rows) override {
    CutRows source(rows, width_, cut_);
    const ResampleStream done = resampleBSplineRows(
        source, cut_.width, cut_.height, out_.pixels.data(), out_.width, out_.height, &k_.workers);
    // The rows below the cut are read too, so the decoder comes to the end of the picture.
    const bool ok = done == ResampleStream::done && source.skipTo(height_);
    if (!ok) out_ = ScaledPicture{};
    return ok;
  }

 private:
  Composition& k_;
  ScaledPicture& out_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  PictureCut cut_;
};

}  // namespace

bool drawnSizeKnownBeforeDecoding(const Composition& k) {
  const Settings& s = k.settings;
  const RegionCover cover = regionCover(s, k.loop.mosaic);
  const bool wholePictureTests = s.requireColour || s.skipBlank || s.trim;
  const bool otherDrawing =
      s.noScale() || s.force43 || s.randomSize || cover == RegionCover::blurFill;
  return !k.loop.mosaic && !k.fill.exists() && !wholePictureTests && !otherDrawing;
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
