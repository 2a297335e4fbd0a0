// libpng behind one fenced call. libpng reports errors by longjmp, so everything the fenced
// part touches lives in a PngJob owned by the caller and the frames it jumps over hold nothing
// with a destructor. Transparency is resolved after the read, on plain RGBA bytes.
#include "decode/png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "decode/picture_buffer.h"
#include "decode/read_error.h"

namespace kolamo {
namespace {

// libpng's own limits, set explicitly: no side beyond 2^18 pixels (the pixel cap is checked
// separately), and bounded memory for ancillary chunks (text, profiles) of a hostile file.
constexpr png_uint_32 kMaxPngSide = 1u << 18;
constexpr png_uint_32 kMaxPngChunkCount = 1000;
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;

struct PngSource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool ranOut = false;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct PngJob {
  PngSource source;
  PixelBytes* pixels = nullptr;
  std::vector<png_bytep>* rows = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool sizeKnown = false;
  bool rgba = false;  // the picture carries transparency and is read with an alpha channel
  Rgb background;     // bKGD in 8-bit RGB, black without the chunk
  int32_t error = ReadError::none;
};

bool tryResize(std::vector<png_bytep>& v, size_t n) {
  try {
    v.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void readFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->pos) {
    source->ranOut = true;
    png_error(png, "file ends early");
  }
  std::memcpy(out, source->data + source->pos, count);
  source->pos += count;
}

[[noreturn]] void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// A grey sample of `depth` bits scaled to 8 bits as libpng expands it.
uint8_t greyTo8(uint32_t value, int depth) {
  if (depth == 16) return static_cast<uint8_t>(value >> 8);
  const uint32_t top = (1u << depth) - 1;
  return static_cast<uint8_t>(std::min(value, top) * 255 / top);
}

// The bKGD colour in the values the transformed pixels have; black without the chunk.
Rgb backgroundOf(png_structp png, png_infop info, int colour, int depth) {
  png_color_16p bkgd = nullptr;
  if (!png_get_bKGD(png, info, &bkgd) || bkgd == nullptr) return {};
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, info, &palette, &count) || bkgd->index >= count) return {};
    return {palette[bkgd->index].red, palette[bkgd->index].green, palette[bkgd->index].blue};
  }
  if (!(colour & PNG_COLOR_MASK_COLOR)) {
    const uint8_t g = greyTo8(bkgd->gray, depth);
    return {g, g, g};
  }
  if (depth == 16) {
    return {static_cast<uint8_t>(bkgd->red >> 8), static_cast<uint8_t>(bkgd->green >> 8),
            static_cast<uint8_t>(bkgd->blue >> 8)};
  }
  return {static_cast<uint8_t>(std::min<int>(bkgd->red, 255)),
          static_cast<uint8_t>(std::min<int>(bkgd->green, 255)),
          static_cast<uint8_t>(std::min<int>(bkgd->blue, 255))};
}

void requestTransforms(png_structp png, png_infop info, int colour, int depth) {
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// Header, transforms and the output buffer; false (with job.error) when the picture is refused.
bool preparePixels(png_structp png, png_infop info, PngJob& job) {
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
  job.width = width;
  job.height = height;
  job.sizeKnown = true;
  if (checkPictureSize(width, height) != ReadError::none) {
    job.error = ReadError::tooLarge;
    return false;
  }
  job.rgba = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  job.background = backgroundOf(png, info, colour, depth);
  requestTransforms(png, info, colour, depth);
  const size_t rowBytes = static_cast<size_t>(width) * (job.rgba ? 4 : 3);
  if (png_get_rowbytes(png, info) != rowBytes) {
    job.error = ReadError::unsupported;
    return false;
  }
  if (allocatePixels(*job.pixels, width, height, job.rgba ? 4 : 3) != ReadError::none ||
      !tryResize(*job.rows, height)) {
    job.error = ReadError::tooLarge;
    return false;
  }
  for (size_t y = 0; y < height; ++y) (*job.rows)[y] = job.pixels->data() + y * rowBytes;
  return true;
}

// The fenced part: true when every row was read.
bool runLibpng(PngJob& job) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
  if (png == nullptr) {
    job.error = ReadError::library;
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    job.error = ReadError::library;
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    // IHDR is stored before it is checked, so a failure after it still knows the size.
    if (!job.sizeKnown && png_get_image_width(png, info) != 0) {
      job.width = png_get_image_width(png, info);
      job.height = png_get_image_height(png, info);
      job.sizeKnown = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (job.error == ReadError::none) {
      job.error = job.source.ranOut ? ReadError::truncated : ReadError::library;
    }
    return false;
  }
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_cache_max(png, kMaxPngChunkCount);
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_set_benign_errors(png, 1);
  png_set_read_fn(png, &job.source, readFromMemory);
  const bool ready = preparePixels(png, info, job);
  if (ready) {
    png_read_image(png, job.rows->data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ready;
}

// RGBA to RGB in place: each 3-byte result lands at or before the 4-byte pixel it comes from.
void blendOntoBackground(PixelBytes& p, size_t count, Rgb bg) {
  const uint8_t bgc[3] = {bg.r, bg.g, bg.b};
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* in = p.data() + i * 4;
    uint8_t* out = p.data() + i * 3;
    const uint32_t a = in[3];
    for (int c = 0; c < 3; ++c) {
      out[c] = static_cast<uint8_t>((a * in[c] + (255 - a) * bgc[c] + 127) / 255);
    }
  }
}

void pinkForTransparent(PixelBytes& p, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* in = p.data() + i * 4;
    uint8_t* out = p.data() + i * 3;
    if (in[3] < 128) {
      out[0] = 255, out[1] = 0, out[2] = 255;
    } else {
      std::memmove(out, in, 3);
    }
  }
}

}  // namespace

bool readPng(std::span<const uint8_t> file, bool pinkAlpha, DecodedPicture& out, int32_t& error) {
  std::vector<png_bytep> rows;
  PngJob job;
  job.source.data = file.data();
  job.source.size = file.size();
  job.pixels = &out.pixels;
  job.rows = &rows;
  const bool ok = runLibpng(job);
  if (job.sizeKnown) {
    out.width = job.width;
    out.height = job.height;
  }
  if (!ok) {
    out.pixels.clear();
    error = job.error;
    return false;
  }
  if (job.rgba) {
    const size_t count = static_cast<size_t>(job.width) * job.height;
    if (pinkAlpha) {
      pinkForTransparent(out.pixels, count);
    } else {
      blendOntoBackground(out.pixels, count, job.background);
    }
    out.pixels.resize(count * 3);
  }
  error = ReadError::none;
  return true;
}

bool pngDimensions(std::span<const uint8_t> file, Dimensions& out) {
  static constexpr uint8_t kStart[16] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                         0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (file.size() < 24 || !std::equal(kStart, kStart + 16, file.begin())) return false;
  auto be32 = [&](size_t at) {
    return (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) |
           (uint32_t{file[at + 2]} << 8) | file[at + 3];
  };
  out.width = be32(16);
  out.height = be32(20);
  return true;
}

}  // namespace kolamo
