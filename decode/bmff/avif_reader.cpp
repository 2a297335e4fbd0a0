// AVIF through libavif, from the file's bytes. Only the first image of a sequence is decoded, on
// one thread; libavif's own limits are set to our pixel cap, so a larger declared size fails
// before its AV1 data is decoded. The YUV planes libavif holds are converted into the picture,
// through RGBA when the image has alpha, which is then turned into RGB in place.
#include <algorithm>
#include <memory>

#include "decode/av1_sequence.h"
#include "decode/bmff/bmff_libraries.h"
#include "decode/more_formats.h"
#include "decode/picture_buffer.h"

namespace kolamo {
namespace {

struct DecoderDeleter {
  void operator()(avifDecoder* d) const { avifLibrary()->decoderDestroy(d); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// A decoder over the bytes with the file's header parsed; none when libavif refuses it.
Decoder parsed(const AvifLibrary& avif, std::span<const uint8_t> file) {
  Decoder d(avif.decoderCreate());
  if (!d) return d;
  d->maxThreads = 1;
  d->imageSizeLimit = static_cast<uint32_t>(kMaxPicturePixels);
  d->imageDimensionLimit = 1u << 18;
  d->imageCountLimit = 1;
  d->ignoreExif = AVIF_TRUE;
  d->ignoreXMP = AVIF_TRUE;
  if (avif.decoderSetIOMemory(d.get(), file.data(), file.size()) != AVIF_RESULT_OK ||
      avif.decoderParse(d.get()) != AVIF_RESULT_OK) {
    d.reset();
  }
  return d;
}

}  // namespace

bool avifDimensions(std::span<const uint8_t> file, Dimensions& out) {
  const AvifLibrary* avif = avifLibrary();
  if (avif == nullptr) return false;
  const Decoder d = parsed(*avif, file);
  if (!d) return false;
  out.width = d->image->width;
  out.height = d->image->height;
  return true;
}

bool readAvif(std::span<const uint8_t> file, bool pinkAlpha, DecodedPicture& out,
              ReadError& error) {
  const AvifLibrary* avif = avifLibrary();
  if (avif == nullptr) {
    error = ReadError::unsupported;
    return false;
  }
  const Decoder d = parsed(*avif, file);
  if (!d) {
    error = ReadError::library;
    return false;
  }
  out.width = d->image->width;
  out.height = d->image->height;
  error = checkPictureSize(out.width, out.height);
  if (error != ReadError::none || out.width == 0 || out.height == 0) {
    if (error == ReadError::none) error = ReadError::corrupt;
    return false;
  }
  // A size box larger than what the AV1 data declares would have libavif fill the picture it
  // says from a small frame, at the cost of the whole size: such a file is damaged.
  if (!avifHasGrid(file)) {
    avifExtent extent{};
    if (avif->decoderNthImageMaxExtent(d.get(), 0, &extent) == AVIF_RESULT_OK && extent.size > 0 &&
        extent.offset < file.size()) {
      const auto limit =
          av1FrameLimit(file.subspan(static_cast<size_t>(extent.offset),
                                     std::min<size_t>(extent.size, file.size() - extent.offset)));
      if (limit && (limit->width < out.width || limit->height < out.height)) {
        error = ReadError::corrupt;
        return false;
      }
    }
  }
  if (avif->decoderNextImage(d.get()) != AVIF_RESULT_OK || d->image->width != out.width ||
      d->image->height != out.height) {
    error = ReadError::library;
    return false;
  }
  // Without alpha the conversion writes the picture's RGB directly.
  const bool alpha = d->image->alphaPlane != nullptr;
  const uint32_t channels = alpha ? 4 : 3;
  error = allocatePixels(out.pixels, out.width, out.height, channels);
  if (error != ReadError::none) return false;
  avifRGBImage rgb;
  avif->rgbImageSetDefaults(&rgb, d->image);
  rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = out.pixels.data();
  rgb.rowBytes = out.width * channels;
  if (avif->imageYUVToRGB(d->image, &rgb) != AVIF_RESULT_OK) {
    out.pixels.reset();
    error = ReadError::library;
    return false;
  }
  if (alpha) {
    const uint64_t pixels = uint64_t{out.width} * out.height;
    rgbaToRgb(out.pixels.data(), pixels, pinkAlpha);
    out.pixels.shrink(static_cast<size_t>(pixels * 3));
  }
  return true;
}

}  // namespace kolamo
