// WebP through libwebp, from the file's bytes. A still picture is decoded straight into the
// picture's buffer; of an animation only the first frame is read: libwebp's demuxer finds it,
// and it is decoded into a canvas of the animation's size, transparent around the frame, as an
// animation starts. Either way the only pixel memory is the picture's own (RGBA until the alpha
// is turned into RGB in place).
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "decode/more_formats.h"
#include "decode/picture_buffer.h"

namespace kolamo {
namespace {

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

ReadError statusError(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return ReadError::truncated;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return ReadError::unsupported;
    default:
      return ReadError::corrupt;
  }
}

// The RGBA canvas of the picture's size; `clear` makes it fully transparent. Left unwritten, a
// picture whose data ends early costs only the rows it reached.
bool allocateCanvas(DecodedPicture& out, bool clear, ReadError& error) {
  error = allocatePixels(out.pixels, out.width, out.height, 4);
  if (error != ReadError::none) return false;
  if (clear) std::memset(out.pixels.data(), 0, out.pixels.size());
  return true;
}

// Decodes `bytes` (a whole file or one frame's chunks) into the canvas at (x, y).
bool decodeInto(std::span<const uint8_t> bytes, DecodedPicture& out, uint32_t x, uint32_t y,
                uint32_t width, uint32_t height, ReadError& error) {
  if (uint64_t{x} + width > out.width || uint64_t{y} + height > out.height) {
    error = ReadError::corrupt;
    return false;
  }
  const size_t stride = size_t{out.width} * 4;
  uint8_t* at = out.pixels.data() + size_t{y} * stride + size_t{x} * 4;
  const size_t room = out.pixels.size() - (size_t{y} * stride + size_t{x} * 4);
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), at, room, static_cast<int>(stride)) ==
      nullptr) {
    error = ReadError::library;
    return false;
  }
  return true;
}

bool readFirstFrame(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error) {
  const WebPData data{file.data(), file.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) {
    error = ReadError::corrupt;
    return false;
  }
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
    error = ReadError::corrupt;
    return false;
  }
  const bool covers = frame.x_offset == 0 && frame.y_offset == 0 &&
                      static_cast<uint32_t>(frame.width) == out.width &&
                      static_cast<uint32_t>(frame.height) == out.height;
  const bool ok =
      allocateCanvas(out, !covers, error) &&
      decodeInto({frame.fragment.bytes, frame.fragment.size}, out,
                 static_cast<uint32_t>(frame.x_offset), static_cast<uint32_t>(frame.y_offset),
                 static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height), error);
  WebPDemuxReleaseIterator(&frame);
  return ok;
}

}  // namespace

bool webpDimensions(std::span<const uint8_t> file, Dimensions& out) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return false;
  out.width = static_cast<uint32_t>(features.width);
  out.height = static_cast<uint32_t>(features.height);
  return true;
}

bool readWebp(std::span<const uint8_t> file, bool pinkAlpha, DecodedPicture& out,
              ReadError& error) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
  if (status != VP8_STATUS_OK) {
    error = statusError(status);
    return false;
  }
  out.width = static_cast<uint32_t>(features.width);
  out.height = static_cast<uint32_t>(features.height);
  const bool ok = features.has_animation
                      ? readFirstFrame(file, out, error)
                      : allocateCanvas(out, false, error) &&
                            decodeInto(file, out, 0, 0, out.width, out.height, error);
  if (!ok) {
    out.pixels.reset();
    return false;
  }
  const uint64_t pixels = uint64_t{out.width} * out.height;
  rgbaToRgb(out.pixels.data(), pixels, pinkAlpha);
  out.pixels.shrink(static_cast<size_t>(pixels * 3));
  return true;
}

void rgbaRowToRgb(const uint8_t* rgba, uint8_t* out, uint32_t count, bool pinkAlpha) {
  for (uint32_t i = 0; i < count; ++i, rgba += 4, out += 3) {
    const uint32_t a = rgba[3];
    if (pinkAlpha) {
      const bool key = a < 128;
      out[0] = key ? 255 : rgba[0];
      out[1] = key ? 0 : rgba[1];
      out[2] = key ? 255 : rgba[2];
    } else {
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((a * rgba[c] + 127) / 255);
    }
  }
}

void rgbaToRgb(uint8_t* pixels, uint64_t count, bool pinkAlpha) {
  // Each 3-byte result lands at or before the 4-byte pixel it comes from, which is copied out
  // first.
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t pixel[4];
    std::memcpy(pixel, pixels + i * 4, 4);
    rgbaRowToRgb(pixel, pixels + i * 3, 1, pinkAlpha);
  }
}

}  // namespace kolamo
