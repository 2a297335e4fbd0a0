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
#include <memory>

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

}  // namespace

// One decompression: libjpeg's records and what the reader keeps between calls. Each call into
// libjpeg sets the jump first; a failure destroys the decompression, and every later call fails.
struct JpegRowReader::Session {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors;
  jpeg_progress_mgr progress{};
  std::span<const uint8_t> file;
  Buffer cmykRow;
  uint32_t width = 0;
  uint32_t height = 0;
  bool sizeKnown = false;
  bool cmyk = false;
  bool live = false;  // created and not destroyed
  bool headerTried = false;
  ReadError error = ReadError::none;

  bool fail(ReadError e) {
    if (live) jpeg_destroy_decompress(&cinfo);
    live = false;
    if (error == ReadError::none) error = e;
    return false;
  }
  void end() {
    if (live) jpeg_destroy_decompress(&cinfo);
    live = false;
  }
};

namespace {

// The output colour space and the CMYK row; false (with the session's error) when the picture
// is refused.
bool startDecompress(JpegRowReader::Session& s) {
  if (checkPictureSize(s.width, s.height) != ReadError::none) return s.fail(ReadError::tooLarge);
  s.cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  s.cinfo.out_color_space = s.cmyk ? JCS_CMYK : JCS_RGB;
  s.cinfo.mem->max_memory_to_use = kMaxJpegWorkBytes;
  jpeg_start_decompress(&s.cinfo);
  if (s.cinfo.output_width != s.width || s.cinfo.output_height != s.height ||
      s.cinfo.output_components != (s.cmyk ? 4 : 3)) {
    return s.fail(ReadError::unsupported);
  }
  if (s.cmyk && allocatePixels(s.cmykRow, s.width, 1, 4) != ReadError::none) {
    return s.fail(ReadError::tooLarge);
  }
  return true;
}

// The fenced part of start: the header and, if asked, the start of decompression.
bool openSession(JpegRowReader::Session& s, bool pixels) {
  if (setjmp(s.errors.jump)) return s.fail(s.errors.reason);
  s.cinfo.err = jpeg_std_error(&s.errors.manager);
  s.errors.manager.error_exit = jumpOnError;
  s.errors.manager.output_message = ignoreMessage;
  s.errors.manager.emit_message = onMessage;
  jpeg_create_decompress(&s.cinfo);
  s.live = true;
  s.progress.progress_monitor = limitScans;
  s.cinfo.progress = &s.progress;
  jpeg_mem_src(&s.cinfo, s.file.data(), static_cast<unsigned long>(s.file.size()));
  jpeg_read_header(&s.cinfo, TRUE);
  s.width = s.cinfo.image_width;
  s.height = s.cinfo.image_height;
  s.sizeKnown = true;
  return !pixels || startDecompress(s);
}

// The fenced start of decompression, once the header was read.
bool beginDecompress(JpegRowReader::Session& s) {
  if (!s.live) return false;
  if (setjmp(s.errors.jump)) return s.fail(s.errors.reason);
  return startDecompress(s);
}

bool readSessionRows(JpegRowReader::Session& s, uint8_t* const* rows, uint32_t count) {
  if (!s.live || count > s.cinfo.output_height - s.cinfo.output_scanline) {
    return s.fail(ReadError::library);
  }
  if (setjmp(s.errors.jump)) return s.fail(s.errors.reason);
  JSAMPROW batch[16];
  for (uint32_t done = 0; done < count;) {
    JDIMENSION got = 0;
    if (s.cmyk) {
      batch[0] = s.cmykRow.data();
      got = jpeg_read_scanlines(&s.cinfo, batch, 1);
      if (got == 1) cmykRowToRgb(batch[0], rows[done], s.width, s.cinfo.saw_Adobe_marker);
    } else {
      const uint32_t n = std::min<uint32_t>(16, count - done);
      for (uint32_t i = 0; i < n; ++i) batch[i] = rows[done + i];
      got = jpeg_read_scanlines(&s.cinfo, batch, n);
    }
    // Cannot happen with a memory source; the read then fails as finishing would.
    if (got == 0) return s.fail(ReadError::library);
    done += got;
  }
  return true;
}

bool finishSession(JpegRowReader::Session& s) {
  if (!s.live) return false;
  if (setjmp(s.errors.jump)) return s.fail(s.errors.reason);
  jpeg_finish_decompress(&s.cinfo);
  s.end();
  return true;
}

}  // namespace

JpegRowReader::JpegRowReader(std::span<const uint8_t> file) : s_(std::make_unique<Session>()) {
  s_->file = file;
}
JpegRowReader::~JpegRowReader() { s_->end(); }

bool JpegRowReader::readHeader() {
  if (s_->headerTried) return s_->live;
  s_->headerTried = true;
  return openSession(*s_, false);
}
bool JpegRowReader::start() {
  if (!s_->headerTried) {
    s_->headerTried = true;
    return openSession(*s_, true);
  }
  return beginDecompress(*s_);
}
bool JpegRowReader::readRows(uint8_t* const* rows, uint32_t count) {
  return readSessionRows(*s_, rows, count);
}
bool JpegRowReader::finish() { return finishSession(*s_); }
bool JpegRowReader::sizeKnown() const { return s_->sizeKnown; }
uint32_t JpegRowReader::width() const { return s_->width; }
uint32_t JpegRowReader::height() const { return s_->height; }
ReadError JpegRowReader::error() const { return s_->error; }

namespace {

// The whole picture through the row reader: what every caller of readJpeg gets.
struct WholeRead {
  bool sizeKnown = false;
  uint32_t width = 0;
  uint32_t height = 0;
  ReadError error = ReadError::none;
};

bool readWhole(std::span<const uint8_t> file, Buffer& pixels, WholeRead& job) {
  JpegRowReader reader(file);
  const bool started = reader.start();
  job.sizeKnown = reader.sizeKnown();
  job.width = reader.width();
  job.height = reader.height();
  if (!started) {
    job.error = reader.error();
    return false;
  }
  if (allocatePixels(pixels, job.width, job.height) != ReadError::none) {
    job.error = ReadError::tooLarge;
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(job.width) * 3;
  constexpr uint32_t kBatch = 16;  // libjpeg converts several rows per call at no extra cost
  uint8_t* rows[kBatch];
  for (uint32_t y = 0; y < job.height;) {
    const uint32_t n = std::min(kBatch, job.height - y);
    for (uint32_t i = 0; i < n; ++i) rows[i] = pixels.data() + (y + i) * rowBytes;
    if (!reader.readRows(rows, n)) break;
    y += n;
  }
  if (!reader.finish()) {
    job.error = reader.error();
    return false;
  }
  return true;
}

}  // namespace

bool readJpeg(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error) {
  WholeRead job;
  return endLibraryRead(readWhole(file, out.pixels, job), job, out, error);
}

bool jpegDimensions(std::span<const uint8_t> file, Dimensions& out) {
  JpegRowReader::Session s;
  s.file = file;
  const bool ok = openSession(s, false);
  s.end();
  if (!ok) return false;
  out.width = s.width;
  out.height = s.height;
  return true;
}

}  // namespace kolamo
