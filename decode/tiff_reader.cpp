// libtiff over the file's bytes in memory. libtiff reports through handlers instead of jumps;
// they are silenced here, both per file and process-wide for the messages that have no file.
#include "decode/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "decode/picture_buffer.h"
#include "decode/read_error.h"

namespace kolamo {
namespace {

// No single allocation inside libtiff beyond this (a strip or tile buffer of a hostile file).
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 30;

struct MemoryFile {
  std::span<const uint8_t> bytes;
  uint64_t pos = 0;
};

tmsize_t readProc(thandle_t handle, void* out, tmsize_t count) {
  auto* f = static_cast<MemoryFile*>(handle);
  if (count <= 0 || f->pos >= f->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), f->bytes.size() - f->pos);
  std::memcpy(out, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->bytes.size();
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  f->pos = base + offset;
  return f->pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

// Handing libtiff the bytes as a mapped file spares it copying strips it can use in place.
int mapProc(thandle_t handle, void** base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(handle);
  *base = const_cast<uint8_t*>(f->bytes.data());
  *size = f->bytes.size();
  return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

int silentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens the first directory; null when libtiff cannot read it.
TiffHandle openTiff(MemoryFile& file) {
  static const bool silenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)silenced;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, silentHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, silentHandler, nullptr);
  TIFF* tif = TIFFClientOpenExt("memory", "r", &file, readProc, writeProc, seekProc, closeProc,
                                sizeProc, mapProc, unmapProc, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tif);
}

bool sizeOf(TIFF* tif, uint32_t& width, uint32_t& height) {
  return TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
         TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1;
}

// libtiff's packed ABGR words to RGB bytes in place, front to back.
void packToRgb(PixelBytes& p, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    std::memcpy(&v, p.data() + i * 4, 4);
    uint8_t* out = p.data() + i * 3;
    out[0] = static_cast<uint8_t>(TIFFGetR(v));
    out[1] = static_cast<uint8_t>(TIFFGetG(v));
    out[2] = static_cast<uint8_t>(TIFFGetB(v));
  }
  p.resize(count * 3);
}

}  // namespace

bool readTiff(std::span<const uint8_t> file, DecodedPicture& out, int32_t& error) {
  out.pixels.clear();
  MemoryFile memory{file};
  TiffHandle tif = openTiff(memory);
  uint32_t width = 0, height = 0;
  if (!tif || !sizeOf(tif.get(), width, height)) {
    error = ReadError::library;
    return false;
  }
  out.width = width;
  out.height = height;
  const uint64_t count = static_cast<uint64_t>(width) * height;
  char message[1024] = {};
  error = ReadError::none;
  if (count == 0) {
    error = ReadError::corrupt;
  } else if (checkPictureSize(width, height) != ReadError::none) {
    error = ReadError::tooLarge;
  } else if (!TIFFRGBAImageOK(tif.get(), message)) {
    error = ReadError::unsupported;
  } else if (allocatePixels(out.pixels, width, height, 4) != ReadError::none) {
    error = ReadError::tooLarge;
  } else if (!TIFFReadRGBAImageOriented(tif.get(), width, height,
                                        reinterpret_cast<uint32_t*>(out.pixels.data()),
                                        ORIENTATION_TOPLEFT, 1)) {
    error = ReadError::library;
  }
  if (error != ReadError::none) {
    out.pixels.clear();
    return false;
  }
  packToRgb(out.pixels, count);
  return true;
}

bool tiffDimensions(std::span<const uint8_t> file, Dimensions& out) {
  MemoryFile memory{file};
  TiffHandle tif = openTiff(memory);
  uint32_t width = 0, height = 0;
  if (!tif || !sizeOf(tif.get(), width, height)) return false;
  out.width = width;
  out.height = height;
  return true;
}

}  // namespace kolamo
