// libtiff over the file's bytes in memory. libtiff reports through handlers instead of jumps;
// they are silenced here, both per file and process-wide for the messages that have no file.
//
// The plain layouts (grey, RGB and CMYK with 8 or 16 bits per sample, in strips, one plane, top
// row first) are read scan line by scan line straight into the picture: libtiff then decodes one
// row at a time instead of a whole strip, and no second picture-sized raster is needed. Every
// other layout (palette, YCbCr, tiles, alpha and other extra samples, separate planes, 1, 2 and
// 4 bits, other orientations) goes through libtiff's RGBA conversion, which reads the image
// strip by strip or tile by tile as for the whole image while the pixels are converted a piece
// at a time into the picture's rows (decode/tiff_rgba_pieces.h): the picture, one strip or tile
// and a piece of RGBA, and an RGBA raster of the whole image only in the one case named there.
#include "decode/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "decode/picture_buffer.h"
#include "decode/read_error.h"
#include "decode/tiff_rgba_pieces.h"
#include "platform/buffer.h"

namespace kolamo {
namespace {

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

// A layout the scan-line path reads: samples per pixel, their size and how they become RGB.
struct PlainLayout {
  enum Colours { grey, greyInverted, rgb, cmyk } colours = grey;
  uint16_t samples = 0;
  uint16_t bits = 0;
};

bool field16(TIFF* tif, ttag_t tag, uint16_t& v) {
  return TIFFGetFieldDefaulted(tif, tag, &v) == 1;
}

// True when the first directory has a layout the scan-line path handles.
bool plainLayout(TIFF* tif, PlainLayout& layout) {
  uint16_t photometric = 0, planar = 0, format = 0, orientation = 0, inks = 0, extra = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFIsTiled(tif) || TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1 ||
      !field16(tif, TIFFTAG_BITSPERSAMPLE, layout.bits) ||
      !field16(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples) ||
      !field16(tif, TIFFTAG_PLANARCONFIG, planar) || !field16(tif, TIFFTAG_SAMPLEFORMAT, format) ||
      !field16(tif, TIFFTAG_ORIENTATION, orientation)) {
    return false;
  }
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) == 1 && extra != 0) return false;
  if ((layout.bits != 8 && layout.bits != 16) || format != SAMPLEFORMAT_UINT ||
      orientation != ORIENTATION_TOPLEFT || (planar != PLANARCONFIG_CONTIG && layout.samples > 1)) {
    return false;
  }
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      layout.colours =
          photometric == PHOTOMETRIC_MINISBLACK ? PlainLayout::grey : PlainLayout::greyInverted;
      return layout.samples == 1;
    case PHOTOMETRIC_RGB:
      layout.colours = PlainLayout::rgb;
      return layout.samples == 3;
    case PHOTOMETRIC_SEPARATED:
      layout.colours = PlainLayout::cmyk;
      return field16(tif, TIFFTAG_INKSET, inks) && inks == INKSET_CMYK && layout.samples == 4;
    default:
      return false;
  }
}

// One sample as 8 bits, rounded as libtiff's RGBA conversion reduces 16-bit samples.
template <uint16_t kBits>
inline uint32_t sampleAt(const uint8_t* row, size_t i) {
  if constexpr (kBits == 8) {
    return row[i];
  } else {
    uint16_t v = 0;
    std::memcpy(&v, row + 2 * i, 2);  // libtiff has put it in the machine's byte order
    return (uint32_t{v} + 128) / 257;
  }
}

template <PlainLayout::Colours kColours, uint16_t kBits>
void rowToRgb(const uint8_t* row, uint32_t width, uint8_t* out) {
  for (uint32_t x = 0; x < width; ++x, out += 3) {
    if constexpr (kColours == PlainLayout::grey || kColours == PlainLayout::greyInverted) {
      uint32_t g = sampleAt<kBits>(row, x);
      if constexpr (kColours == PlainLayout::greyInverted) g = 255 - g;
      out[0] = out[1] = out[2] = static_cast<uint8_t>(g);
    } else if constexpr (kColours == PlainLayout::rgb) {
      for (size_t c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>(sampleAt<kBits>(row, size_t(x) * 3 + c));
    } else {
      // Ink amounts, with libtiff's own rounding for 8-bit CMYK.
      const uint32_t k = 255 - sampleAt<kBits>(row, 4 * size_t{x} + 3);
      for (size_t c = 0; c < 3; ++c) {
        out[c] = static_cast<uint8_t>(k * (255 - sampleAt<kBits>(row, 4 * size_t{x} + c)) / 255);
      }
    }
  }
}

using RowConverter = void (*)(const uint8_t*, uint32_t, uint8_t*);

template <PlainLayout::Colours kColours>
RowConverter converterFor(uint16_t bits) {
  return bits == 8 ? rowToRgb<kColours, 8> : rowToRgb<kColours, 16>;
}

RowConverter converterFor(const PlainLayout& layout) {
  switch (layout.colours) {
    case PlainLayout::grey:
      return converterFor<PlainLayout::grey>(layout.bits);
    case PlainLayout::greyInverted:
      return converterFor<PlainLayout::greyInverted>(layout.bits);
    case PlainLayout::rgb:
      return converterFor<PlainLayout::rgb>(layout.bits);
    case PlainLayout::cmyk:
      break;
  }
  return converterFor<PlainLayout::cmyk>(layout.bits);
}

// Strip by strip straight into the picture, which spares libtiff a strip buffer and lets it
// decode each strip in one go.
ReadError readStripsInPlace(TIFF* tif, DecodedPicture& out, size_t rowBytes) {
  uint32_t rowsPerStrip = 0;
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 1 || rowsPerStrip == 0) {
    return ReadError::corrupt;
  }
  rowsPerStrip = std::min(rowsPerStrip, out.height);
  for (uint32_t y = 0; y < out.height; y += rowsPerStrip) {
    const uint32_t rows = std::min(rowsPerStrip, out.height - y);
    const tmsize_t bytes = static_cast<tmsize_t>(size_t{rows} * rowBytes);
    const uint32_t strip = TIFFComputeStrip(tif, y, 0);
    if (TIFFReadEncodedStrip(tif, strip, out.pixels.data() + y * rowBytes, bytes) != bytes) {
      return ReadError::library;
    }
  }
  return ReadError::none;
}

// The scan-line path; none, or why the picture could not be read.
ReadError readScanLines(TIFF* tif, const PlainLayout& layout, DecodedPicture& out) {
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  const uint64_t needed = uint64_t{out.width} * layout.samples * (layout.bits / 8);
  if (lineBytes <= 0 || static_cast<uint64_t>(lineBytes) < needed) return ReadError::corrupt;
  Buffer line = allocateBuffer(static_cast<size_t>(lineBytes), BufferStart::unwritten);
  if (!line) return ReadError::tooLarge;
  if (allocatePixels(out.pixels, out.width, out.height) != ReadError::none) {
    return ReadError::tooLarge;
  }
  const size_t rowBytes = size_t{out.width} * 3;
  // 8-bit RGB rows are the picture's rows already: libtiff decodes whole strips into it.
  if (layout.colours == PlainLayout::rgb && layout.bits == 8 &&
      static_cast<uint64_t>(lineBytes) == rowBytes) {
    return readStripsInPlace(tif, out, rowBytes);
  }
  const RowConverter convert = converterFor(layout);
  for (uint32_t y = 0; y < out.height; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) != 1) return ReadError::library;
    convert(line.data(), out.width, out.pixels.data() + y * rowBytes);
  }
  return ReadError::none;
}

}  // namespace

bool readTiff(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error,
              size_t piecePixels, bool pinkAlpha) {
  out.pixels.reset();
  MemoryFile memory{file};
  TiffHandle tif = openTiff(memory);
  uint32_t width = 0, height = 0;
  if (!tif || !sizeOf(tif.get(), width, height)) {
    error = ReadError::library;
    return false;
  }
  out.width = width;
  out.height = height;
  char message[1024] = {};
  error = ReadError::none;
  if (uint64_t{width} * height == 0) {
    error = ReadError::corrupt;
    // A picture past the cap and one whose memory cannot be had are both "too large".
    // NOLINTNEXTLINE(bugprone-branch-clone)
  } else if (checkPictureSize(width, height) != ReadError::none) {
    error = ReadError::tooLarge;
  } else if (PlainLayout layout; plainLayout(tif.get(), layout)) {
    error = readScanLines(tif.get(), layout, out);
    if (error != ReadError::none) out.pixels.reset();
    return error == ReadError::none;
  } else if (!TIFFRGBAImageOK(tif.get(), message)) {
    error = ReadError::unsupported;
  } else {
    error = convertTiffToRgb(tif.get(), out, piecePixels, pinkAlpha);
  }
  if (error != ReadError::none) out.pixels.reset();
  return error == ReadError::none;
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
