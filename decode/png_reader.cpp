// libpng behind one fenced call. libpng reports errors by longjmp, so everything the fenced
// part touches lives in a PngJob owned by the caller and the frames it jumps over hold nothing
// with a destructor. Transparency is resolved after the read, on plain RGBA bytes.
//
// The file is pushed through libpng's progressive reader, so the picture is known to be complete
// at its last row: compressed data beyond it is not inflated (libpng drops it), and a file whose
// IEND chunk is missing still yields its picture. Ancillary chunks with a bad CRC are dropped
// with a warning; a bad CRC on a critical chunk fails the read.
#include "decode/png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "decode/picture_buffer.h"
#include "decode/read_error.h"
#include "decode/reader_frame.h"
#include "platform/buffer.h"

namespace kolamo {
namespace {

// libpng's own limits, set explicitly: no side beyond 2^18 pixels (the pixel cap is checked
// separately), and bounded memory for ancillary chunks (text, profiles) of a hostile file.
constexpr png_uint_32 kMaxPngSide = 1u << 18;
constexpr png_uint_32 kMaxPngChunkCount = 1000;
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct PngJob {
  std::span<const uint8_t> file;
  Buffer* pixels = nullptr;
  BufferOf<png_bytep>* rows = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool sizeKnown = false;
  bool rgba = false;  // the picture carries transparency and is read with an alpha channel
  int lastPass = 0;   // the last interlace pass that holds pixels (0 without interlacing)
  bool complete = false;
  bool warned = false;  // libpng let damaged data pass as a warning
  Rgb background;       // bKGD in 8-bit RGB, black without the chunk
  ReadError error = ReadError::none;
};

[[noreturn]] void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void noteWarning(png_structp png, png_const_charp) {
  if (auto* job = static_cast<PngJob*>(png_get_error_ptr(png))) job->warned = true;
}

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

// The last of the seven passes that holds any pixel of a width x height picture.
int lastInterlacePass(png_uint_32 width, png_uint_32 height) {
  for (int pass = 6; pass > 0; --pass) {
    if (PNG_PASS_ROWS(height, pass) != 0 && PNG_PASS_COLS(width, pass) != 0) return pass;
  }
  return 0;
}

// Header, transforms and the output buffer; false (with job.error) when the picture is refused.
bool preparePixels(png_structp png, png_infop info, PngJob& job) {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  job.lastPass = interlace == PNG_INTERLACE_NONE ? 0 : lastInterlacePass(width, height);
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
  if (allocatePixels(*job.pixels, width, height, job.rgba ? 4 : 3) != ReadError::none) {
    job.error = ReadError::tooLarge;
    return false;
  }
  *job.rows = allocateBufferOf<png_bytep>(height, BufferStart::unwritten);
  if (!*job.rows) {
    job.error = ReadError::tooLarge;
    return false;
  }
  for (size_t y = 0; y < height; ++y) (*job.rows)[y] = job.pixels->data() + y * rowBytes;
  return true;
}

void onInfo(png_structp png, png_infop info) {
  auto* job = static_cast<PngJob*>(png_get_progressive_ptr(png));
  if (!preparePixels(png, info, *job)) png_longjmp(png, 1);
}

void onRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
  auto* job = static_cast<PngJob*>(png_get_progressive_ptr(png));
  if (number >= job->height) return;
  png_progressive_combine_row(png, (*job->rows)[number], row);
  if (pass == job->lastPass && number + 1 == job->height) job->complete = true;
}

// Hands libpng the file in pieces until its end; true when the picture was complete by then.
// After the last row libpng inflates nothing more, so what follows costs only its reading.
bool pushFile(png_structp png, png_infop info, PngJob& job) {
  constexpr size_t kPiece = size_t{64} * 1024;
  for (size_t at = 0; at < job.file.size(); at += kPiece) {
    const size_t n = std::min(kPiece, job.file.size() - at);
    png_process_data(png, info, const_cast<png_bytep>(job.file.data() + at), n);
  }
  return job.complete;
}

// The fenced part: true when every row was read.
bool runLibpng(PngJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, jumpOnError, noteWarning);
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
    if (job.error == ReadError::none) job.error = ReadError::library;
    return false;
  }
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_cache_max(png, kMaxPngChunkCount);
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_set_benign_errors(png, 1);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
  png_set_progressive_read_fn(png, &job, onInfo, onRow, nullptr);
  const bool complete = pushFile(png, info, job);
  if (!job.sizeKnown && png_get_image_width(png, info) != 0) {
    job.width = png_get_image_width(png, info);
    job.height = png_get_image_height(png, info);
    job.sizeKnown = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  // A file that simply stops is cut short; one whose damage libpng passed over is damaged.
  if (!complete && job.error == ReadError::none) {
    job.error = job.warned ? ReadError::library : ReadError::truncated;
  }
  return complete;
}

// RGBA to RGB in place: each 3-byte result lands at or before the 4-byte pixel it comes from.
void blendOntoBackground(Buffer& p, size_t count, Rgb bg) {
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

void pinkForTransparent(Buffer& p, size_t count) {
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

bool readPng(std::span<const uint8_t> file, bool pinkAlpha, DecodedPicture& out, ReadError& error) {
  BufferOf<png_bytep> rows;
  PngJob job;
  job.file = file;
  job.pixels = &out.pixels;
  job.rows = &rows;
  if (!endLibraryRead(runLibpng(job), job, out, error)) return false;
  if (job.rgba) {
    const size_t count = static_cast<size_t>(job.width) * job.height;
    if (pinkAlpha) {
      pinkForTransparent(out.pixels, count);
    } else {
      blendOntoBackground(out.pixels, count, job.background);
    }
    out.pixels.shrink(count * 3);
  }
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
