// libjpeg behind one fenced call. libjpeg reports errors through error_exit, which jumps back
// here; everything the fenced part touches lives in a JpegJob owned by the caller, so the frames
// it jumps over hold nothing with a destructor. Warnings (damaged or cut-off entropy data) are
// not failures for sequential files: libjpeg fills what is missing, as every viewer shows such
// files, with no memory beyond the picture. A progressive file holds all its coefficients before
// the first row comes out, so there a scan whose data runs out fails the read at once: a tiny
// file declaring a huge picture would otherwise cost the whole coefficient buffer, and a file of
// many empty scans a pass over it per scan.
#include "decode/jpeg_reader.h"

#include <jpeglib.h>
// jerror.h after jpeglib.h, which it needs
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include "decode/picture_buffer.h"
#include "decode/read_error.h"
#include "decode/reader_frame.h"

namespace kolamo {
namespace {

// Each progressive scan is a pass over the whole picture; hostile files repeat scans to make
// decoding take forever. libjpeg-turbo's own API stops at 500 when asked to limit scans.
constexpr int kMaxJpegScans = 500;
// libjpeg's working memory (a progressive picture holds all its coefficients).
constexpr long kMaxJpegWorkBytes = 1L << 30;

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to the whole
  jmp_buf jump;
  ReadError reason = ReadError::library;
};

struct JpegJob {
  std::span<const uint8_t> file;
  Buffer* pixels = nullptr;
  Buffer* cmykRow = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool sizeKnown = false;
  bool readPixels = true;  // false: the header is all that is wanted
  ReadError error = ReadError::none;
};

[[noreturn]] void jumpOnError(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}
void ignoreMessage(j_common_ptr) {}

// Level -1 is a warning about damaged data; the others are trace messages.
void onMessage(j_common_ptr cinfo, int level) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  const int code = cinfo->err->msg_code;
  const bool missingData = code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER;
  if (level < 0 && missingData && d->progressive_mode) {
    reinterpret_cast<JpegErrors*>(cinfo->err)->reason = ReadError::truncated;
    jumpOnError(cinfo);
  }
}

void limitScans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    reinterpret_cast<JpegErrors*>(cinfo->err)->reason = ReadError::corrupt;
    jumpOnError(cinfo);
  }
}

// Adobe's applications store CMYK inverted (0 is full ink) and say so with their APP14 marker;
// without the marker the samples are plain ink amounts.
void cmykRowToRgb(const uint8_t* in, uint8_t* out, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    const uint32_t k = inverted ? in[3] : 255 - in[3];
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = inverted ? in[c] : 255 - in[c];
      out[c] = static_cast<uint8_t>((v * k + 127) / 255);
    }
  }
}

// Output colour space and buffer; false (with job.error) when the picture is refused.
bool startPixels(jpeg_decompress_struct& cinfo, JpegJob& job) {
  if (checkPictureSize(job.width, job.height) != ReadError::none) {
    job.error = ReadError::tooLarge;
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  cinfo.mem->max_memory_to_use = kMaxJpegWorkBytes;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != job.width || cinfo.output_height != job.height ||
      cinfo.output_components != (cmyk ? 4 : 3)) {
    job.error = ReadError::unsupported;
    return false;
  }
  if (allocatePixels(*job.pixels, job.width, job.height) != ReadError::none ||
      (cmyk && allocatePixels(*job.cmykRow, job.width, 1, 4) != ReadError::none)) {
    job.error = ReadError::tooLarge;
    return false;
  }
  return true;
}

void readRows(jpeg_decompress_struct& cinfo, JpegJob& job) {
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  const size_t rowBytes = static_cast<size_t>(job.width) * 3;
  constexpr JDIMENSION kBatch = 16;  // libjpeg converts several rows per call at no extra cost
  JSAMPROW rows[kBatch];
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* first = job.pixels->data() + cinfo.output_scanline * rowBytes;
    JDIMENSION got = 0;
    if (cmyk) {
      rows[0] = job.cmykRow->data();
      got = jpeg_read_scanlines(&cinfo, rows, 1);
      if (got == 1) cmykRowToRgb(rows[0], first, job.width, cinfo.saw_Adobe_marker);
    } else {
      const JDIMENSION n = std::min(kBatch, cinfo.output_height - cinfo.output_scanline);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = first + i * rowBytes;
      got = jpeg_read_scanlines(&cinfo, rows, n);
    }
    if (got == 0) return;  // cannot happen with a memory source; finishing then fails
  }
}

bool readPixels(jpeg_decompress_struct& cinfo, JpegJob& job) {
  if (!startPixels(cinfo, job)) return false;
  readRows(cinfo, job);
  jpeg_finish_decompress(&cinfo);
  return true;
}

// The fenced part: true when the header (and, if asked, every row) was read.
bool runLibjpeg(JpegJob& job) {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors;
  jpeg_progress_mgr progress;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpOnError;
  errors.manager.output_message = ignoreMessage;
  errors.manager.emit_message = onMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (job.error == ReadError::none) job.error = errors.reason;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = limitScans;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, job.file.data(), static_cast<unsigned long>(job.file.size()));
  jpeg_read_header(&cinfo, TRUE);
  job.width = cinfo.image_width;
  job.height = cinfo.image_height;
  job.sizeKnown = true;
  const bool ok = !job.readPixels || readPixels(cinfo, job);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

}  // namespace

bool readJpeg(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error) {
  Buffer cmykRow;
  JpegJob job;
  job.file = file;
  job.pixels = &out.pixels;
  job.cmykRow = &cmykRow;
  return endLibraryRead(runLibjpeg(job), job, out, error);
}

bool jpegDimensions(std::span<const uint8_t> file, Dimensions& out) {
  JpegJob job;
  job.file = file;
  job.readPixels = false;
  if (!runLibjpeg(job)) return false;
  out.width = job.width;
  out.height = job.height;
  return true;
}

}  // namespace kolamo
