// HEIC/HEIF through libheif, from the file's bytes without a copy. The primary image is read,
// with the turns and mirrors its container records, as libheif applies them; its size is
// checked before libheif decodes it, and the decoded image must have that size. libheif decodes
// into an RGBA image of its own, which is turned into the picture's RGB a row at a time.
#include <memory>

#include "decode/bmff/bmff_libraries.h"
#include "decode/more_formats.h"
#include "decode/picture_buffer.h"

namespace kolamo {
namespace {

struct ContextDeleter {
  void operator()(heif_context* c) const { heifLibrary()->contextFree(c); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* h) const { heifLibrary()->handleRelease(h); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heifLibrary()->imageRelease(i); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* o) const { heifLibrary()->decodingOptionsFree(o); }
};

// libheif refuses a side longer than this before it decodes; our pixel cap is checked too.
constexpr int kMaxSide = 1 << 18;

struct Primary {
  std::unique_ptr<heif_context, ContextDeleter> context;
  std::unique_ptr<heif_image_handle, HandleDeleter> handle;
};

bool openPrimary(const HeifLibrary& heif, std::span<const uint8_t> file, Primary& p) {
  p.context.reset(heif.contextAlloc());
  if (!p.context) return false;
  heif.setMaximumImageSizeLimit(p.context.get(), kMaxSide);
  if (heif.readFromMemoryWithoutCopy(p.context.get(), file.data(), file.size(), nullptr).code !=
      heif_error_Ok) {
    return false;
  }
  heif_image_handle* handle = nullptr;
  if (heif.getPrimaryImageHandle(p.context.get(), &handle).code != heif_error_Ok) {
    return false;
  }
  p.handle.reset(handle);
  return true;
}

}  // namespace

bool heifAndAvifReadable() { return heifLibrary() != nullptr && avifLibrary() != nullptr; }

bool heifDimensions(std::span<const uint8_t> file, Dimensions& out) {
  const HeifLibrary* heif = heifLibrary();
  if (heif == nullptr) return false;
  Primary p;
  if (!openPrimary(*heif, file, p)) return false;
  out.width = static_cast<uint32_t>(heif->handleWidth(p.handle.get()));
  out.height = static_cast<uint32_t>(heif->handleHeight(p.handle.get()));
  return true;
}

bool readHeif(std::span<const uint8_t> file, bool pinkAlpha, DecodedPicture& out,
              ReadError& error) {
  const HeifLibrary* heif = heifLibrary();
  if (heif == nullptr) {
    error = ReadError::unsupported;
    return false;
  }
  Primary p;
  if (!openPrimary(*heif, file, p)) {
    error = ReadError::library;
    return false;
  }
  const int w = heif->handleWidth(p.handle.get());
  const int h = heif->handleHeight(p.handle.get());
  if (w <= 0 || h <= 0) {
    error = ReadError::corrupt;
    return false;
  }
  error = checkPictureSize(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  if (error != ReadError::none) return false;
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
      heif->decodingOptionsAlloc());
  heif_image* decoded = nullptr;
  if (heif->decodeImage(p.handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                        options.get())
          .code != heif_error_Ok) {
    error = ReadError::library;
    return false;
  }
  const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
  int stride = 0;
  const uint8_t* plane = heif->planeReadonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif->imageWidth(image.get(), heif_channel_interleaved);
  const int height = heif->imageHeight(image.get(), heif_channel_interleaved);
  if (plane == nullptr || stride < width * 4) {
    error = ReadError::library;
    return false;
  }
  // Coded data of another size than the container declares (the header query's size) is
  // damaged; libheif would deliver the coded size.
  if (width != w || height != h) {
    error = ReadError::corrupt;
    return false;
  }
  out.width = static_cast<uint32_t>(width);
  out.height = static_cast<uint32_t>(height);
  error = allocatePixels(out.pixels, out.width, out.height);
  if (error != ReadError::none) return false;
  for (uint32_t y = 0; y < out.height; ++y) {
    rgbaRowToRgb(plane + size_t{y} * static_cast<size_t>(stride),
                 out.pixels.data() + size_t{y} * out.width * 3, out.width, pinkAlpha);
  }
  return true;
}

}  // namespace kolamo
