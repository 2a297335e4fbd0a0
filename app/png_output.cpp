// libpng's writer behind one fenced call. libpng reports errors by longjmp, so the fenced part
// only touches a PngWriteJob whose buffers the caller owns; nothing with a destructor lives in the
// frames it jumps over.
#include "app/png_output.h"

#include <png.h>

#include <csetjmp>
#include <new>
#include <vector>

#include "platform/buffer.h"
#include "platform/platform.h"

namespace kolamo {
namespace {

// zlib's default level, as ImageMagick and Pillow write PNG files: level 4 halves the time of a
// large sheet but makes it 5% larger, and a sheet is written once and loaded many times.
constexpr int kCompressionLevel = 6;

struct PngWriteJob {
  OutputFile* file = nullptr;
  const uint8_t* rgb = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool keyAlpha = false;
  uint8_t* rgbaRow = nullptr;  // width * 4 bytes, only with keyAlpha
  bool writeFailed = false;
};

void writeToFile(png_structp png, png_bytep data, size_t count) {
  auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
  if (!job->file->write(std::span<const uint8_t>(data, count))) {
    job->writeFailed = true;
    png_error(png, "write failed");
  }
}
void flushNothing(png_structp) {}

[[noreturn]] void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// The key colour becomes fully transparent; every other pixel is opaque.
void keyRow(const uint8_t* rgb, uint32_t width, uint8_t* rgba) {
  for (uint32_t x = 0; x < width; ++x, rgb += 3, rgba += 4) {
    rgba[0] = rgb[0];
    rgba[1] = rgb[1];
    rgba[2] = rgb[2];
    rgba[3] = (rgb[0] == 255 && rgb[1] == 0 && rgb[2] == 255) ? 0 : 255;
  }
}

void writeRows(png_structp png, png_infop info, PngWriteJob& job) {
  png_set_write_fn(png, &job, writeToFile, flushNothing);
  // libpng refuses to write a side beyond 1,000,000 pixels unless told otherwise; the format
  // itself takes up to 2^31 - 1, more than any output size.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_IHDR(png, info, job.width, job.height, 8,
               job.keyAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kCompressionLevel);
  png_write_info(png, info);
  const size_t stride = size_t{job.width} * 3;
  for (uint32_t y = 0; y < job.height; ++y) {
    const uint8_t* row = job.rgb + y * stride;
    if (job.keyAlpha) {
      keyRow(row, job.width, job.rgbaRow);
      png_write_row(png, job.rgbaRow);
    } else {
      png_write_row(png, const_cast<png_bytep>(row));  // libpng does not change the row
    }
  }
  png_write_end(png, info);
}

// The fenced part: true when the whole file was written.
bool runLibpng(PngWriteJob& job) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  writeRows(png, info, job);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool hasPngName(TextView path) {
  if (path.size() < 4) return false;
  const TextView end = path.substr(path.size() - 4);
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  return end[0] == u'.' && lower(end[1]) == u'p' && lower(end[2]) == u'n' && lower(end[3]) == u'g';
}

bool writePng(OutputFile& file, const uint8_t* rgb, int32_t width, int32_t height, bool keyAlpha) {
  if (rgb == nullptr || width <= 0 || height <= 0) return false;
  Buffer rgbaRow;
  if (keyAlpha) {
    rgbaRow = allocateBuffer(size_t(width) * 4, BufferStart::unwritten);
    if (!rgbaRow) return false;
  }
  PngWriteJob job{&file, rgb, uint32_t(width), uint32_t(height), keyAlpha, rgbaRow.data()};
  return runLibpng(job);
}

}  // namespace kolamo
