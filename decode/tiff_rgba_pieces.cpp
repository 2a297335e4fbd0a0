// libtiff's RGBA conversion a piece at a time. TIFFRGBAImageGet reads the image strip by strip or
// tile by tile and hands each decoded strip or tile to the image's "put" routine, which turns it
// into RGBA words in the caller's raster. Here the put routine is ours: it calls the one libtiff
// picked for the layout on pieces of the strip or tile, into one small RGBA buffer, and stores
// each piece as RGB in the picture. One TIFFRGBAImageGet covers the whole picture with stop on
// error, as TIFFReadRGBAImageOriented does, so the reads, their order, their buffers and their
// failures are those of the whole-image conversion, and so are the pixels; the memory is the
// picture, the strip or tile libtiff decodes into, and the piece buffer. Strips too large to sit
// beside the picture are instead read a row at a time through libtiff's scan line interface (a
// reader per plane for separate planes) and handed to the same put routine row by row
// (readsRowByRow), with the same pixels.
//
// Cutting a strip or tile needs to know where libtiff's routine finds the samples of a row and
// of a column. sampleWalk() says it for every routine libtiff 4.5 picks (tif_getimage.c), quirks
// kept: the palette and grey routines of 8 and 16 bits skip a clipped tile's remainder as a
// count of bytes, not of pixels, so where a pixel takes more than a byte (16-bit grey, grey with
// alpha) the rows of such tiles come out shifted, there and here alike. Under another libtiff,
// whose routines may walk otherwise, and for a layout sampleWalk() does not name (none with
// libtiff 4.5, whose conversion refuses every layout it has no routine for), the whole image is
// converted into an RGBA raster in the picture's place (TIFFReadRGBAImageOriented).
//
// Asked for the top row first, libtiff flips a bottom-up or right-to-left image in its raster
// once all of it is read. Asked for the orientation the file has, it flips nothing, and the
// pieces are flipped as they are stored instead.
#include "decode/tiff_rgba_pieces.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "decode/picture_buffer.h"
#include "platform/buffer.h"

namespace kolamo {
namespace {

// How libtiff's put routine for a layout walks a strip or tile: `groupRows` rows (the vertical
// YCbCr subsampling) share one row of samples, and `groupColumns` columns (the pixels of a byte,
// the horizontal YCbCr subsampling) share `unitBytes` bytes.
struct SampleWalk {
  uint32_t groupRows = 1;
  uint32_t groupColumns = 1;
  uint32_t unitBytes = 0;    // 0: a routine this does not know
  bool skewInBytes = false;  // the routine adds `fromskew` as bytes, not as pixels

  // From one row group to the next in a put call of `width` pixels whose rows skip `fromskew`
  // pixels at their end (a tile clipped at the picture's right edge).
  size_t rowBytes(uint32_t width, int32_t fromskew) const {
    const size_t skew = static_cast<size_t>(fromskew);
    const size_t units = (size_t{width} + groupColumns - 1) / groupColumns;
    return units * unitBytes + (skewInBytes ? skew : skew / groupColumns * unitBytes);
  }
  // From a row's first column to `column`, a multiple of groupColumns.
  size_t columnBytes(uint32_t column) const { return size_t{column} / groupColumns * unitBytes; }
};

// The subsamplings libtiff has a routine for: 4x4, 4x2, 4x1, 2x2, 2x1, 1x2 and 1x1.
SampleWalk ycbcrWalk(const TIFFRGBAImage& image) {
  uint16_t across = 0, down = 0;
  TIFFGetFieldDefaulted(image.tif, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
  if (image.bitspersample != 8) return {};
  switch ((across << 4) | down) {
    case 0x44:
    case 0x42:
    case 0x41:
    case 0x22:
    case 0x21:
    case 0x12:
    case 0x11:
      return {down, across, uint32_t{across} * down + 2u, false};
    default:
      return {};
  }
}

SampleWalk sampleWalk(const TIFFRGBAImage& image) {
  const uint32_t bytes = image.bitspersample / 8u;  // 0 for 1, 2 and 4 bits
  const uint32_t samples = image.samplesperpixel;
  if (bytes > 2) return {};
  if (!image.isContig) return bytes == 0 ? SampleWalk{} : SampleWalk{1, 1, bytes, false};
  switch (image.photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_SEPARATED:
      return bytes == 0 ? SampleWalk{} : SampleWalk{1, 1, samples * bytes, false};
    case PHOTOMETRIC_CIELAB:  // three samples whatever the count
      return bytes == 0 ? SampleWalk{} : SampleWalk{1, 1, 3 * bytes, false};
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      if (bytes != 0) return {1, 1, samples * bytes, true};
      return {1, 8u / image.bitspersample, 1, false};  // one sample per pixel below 8 bits
    case PHOTOMETRIC_YCBCR:
      return ycbcrWalk(image);
    default:
      return {};
  }
}

struct PieceConversion {
  TIFFRGBAImage image;                 // first: the put routine is handed its address
  tileContigRoutine contig = nullptr;  // libtiff's routine for the layout
  tileSeparateRoutine separate = nullptr;
  SampleWalk walk;
  uint32_t* rgba = nullptr;  // the piece buffer
  size_t piecePixels = 0;
  uint8_t* rgb = nullptr;  // the picture
  uint32_t width = 0;
  uint32_t height = 0;
  bool flipRows = false;
  bool flipColumns = false;
  bool pinkAlpha = false;
  bool outside = false;  // libtiff handed over a strip or tile beyond the picture
};
static_assert(std::is_standard_layout_v<PieceConversion>);

PieceConversion& conversionOf(TIFFRGBAImage* image) {
  return *reinterpret_cast<PieceConversion*>(image);
}

// One RGBA word as RGB; with pinkAlpha, (255, 0, 255) where its alpha is below 128. libtiff
// gives every layout without alpha an alpha of 255.
inline void storePixel(uint32_t v, bool pinkAlpha, uint8_t* px) {
  if (pinkAlpha && TIFFGetA(v) < 128) {
    px[0] = 255, px[1] = 0, px[2] = 255;
    return;
  }
  px[0] = static_cast<uint8_t>(TIFFGetR(v));
  px[1] = static_cast<uint8_t>(TIFFGetG(v));
  px[2] = static_cast<uint8_t>(TIFFGetB(v));
}

// The RGB of `count` RGBA words, left to right or, mirrored, right to left from `out`'s end.
template <bool kMirrored>
void storeRow(const uint32_t* words, uint32_t count, bool pinkAlpha, uint8_t* out) {
  for (uint32_t j = 0; j < count; ++j) {
    storePixel(words[j], pinkAlpha, out + size_t{kMirrored ? count - 1 - j : j} * 3);
  }
}

// Stores a piece of `columns` x `rows` RGBA words that libtiff's raster holds at (x, y), before
// its flips.
void storePiece(const PieceConversion& c, uint32_t x, uint32_t y, uint32_t columns, uint32_t rows) {
  const uint32_t* words = c.rgba;
  // The piece's first column: where x lands, or where its last column lands mirrored.
  const size_t first = c.flipColumns ? c.width - x - columns : x;
  for (uint32_t i = 0; i < rows; ++i, words += columns) {
    const size_t row = c.flipRows ? c.height - 1 - (y + i) : y + i;
    uint8_t* out = c.rgb + (row * c.width + first) * 3;
    if (c.flipColumns) {
      storeRow<true>(words, columns, c.pinkAlpha, out);
    } else {
      storeRow<false>(words, columns, c.pinkAlpha, out);
    }
  }
}

// Cuts a put call of w x h pixels at (x, y) into pieces of at most piecePixels pixels, whole
// row groups while one fits, else single row groups cut into columns; `put(offset, x, y,
// columns, rows)` converts the piece whose samples start `offset` bytes into the call's.
template <typename Put>
void convertInPieces(PieceConversion& c, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                     int32_t fromskew, Put put) {
  if (x > c.width || w > c.width - x || y > c.height || h > c.height - y || fromskew < 0) {
    c.outside = true;
    return;
  }
  if (w == 0 || h == 0) return;
  const SampleWalk& walk = c.walk;
  const size_t group = walk.groupRows;
  size_t pieceRows = group, pieceColumns = w;
  if (size_t{w} * group <= c.piecePixels) {
    pieceRows = c.piecePixels / w / group * group;
  } else {
    pieceColumns = std::max<size_t>(walk.groupColumns,
                                    c.piecePixels / group / walk.groupColumns * walk.groupColumns);
  }
  const size_t rowBytes = walk.rowBytes(w, fromskew);
  for (uint32_t row = 0; row < h;) {
    const auto rows = static_cast<uint32_t>(std::min<size_t>(pieceRows, h - row));
    for (uint32_t column = 0; column < w;) {
      const auto columns = static_cast<uint32_t>(std::min<size_t>(pieceColumns, w - column));
      put(row / group * rowBytes + walk.columnBytes(column), x + column, y + row, columns, rows);
      storePiece(c, x + column, y + row, columns, rows);
      column += columns;
    }
    row += rows;
  }
}

void putContigPieces(TIFFRGBAImage* image, uint32_t*, uint32_t x, uint32_t y, uint32_t w,
                     uint32_t h, int32_t fromskew, int32_t, unsigned char* samples) {
  PieceConversion& c = conversionOf(image);
  convertInPieces(c, x, y, w, h, fromskew,
                  [&](size_t at, uint32_t px, uint32_t py, uint32_t columns, uint32_t rows) {
                    c.contig(image, c.rgba, px, py, columns, rows, fromskew, 0, samples + at);
                  });
}

void putSeparatePieces(TIFFRGBAImage* image, uint32_t*, uint32_t x, uint32_t y, uint32_t w,
                       uint32_t h, int32_t fromskew, int32_t, unsigned char* r, unsigned char* g,
                       unsigned char* b, unsigned char* a) {
  PieceConversion& c = conversionOf(image);
  convertInPieces(c, x, y, w, h, fromskew,
                  [&](size_t at, uint32_t px, uint32_t py, uint32_t columns, uint32_t rows) {
                    c.separate(image, c.rgba, px, py, columns, rows, fromskew, 0, r + at, g + at,
                               b + at, a == nullptr ? nullptr : a + at);
                  });
}

struct Flips {
  bool rows = false;
  bool columns = false;
};

// What libtiff's conversion flips to put a picture of this orientation top row first, left
// column first (it does not turn the ones stored column by column).
Flips flipsToTopLeft(uint16_t orientation) {
  switch (orientation) {
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_RIGHTTOP:
      return {false, true};
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_RIGHTBOT:
      return {true, true};
    case ORIENTATION_BOTLEFT:
    case ORIENTATION_LEFTBOT:
      return {true, false};
    default:
      return {};
  }
}

// The libtiff whose conversion routines sampleWalk() describes: 4.5. Another version may walk
// its samples otherwise, so there the whole image is converted as libtiff itself does it.
bool knownLibtiff() {
  static const bool known = [] {
    const char* version = TIFFGetVersion();
    const char* number = version == nullptr ? nullptr : std::strstr(version, "Version ");
    return number != nullptr && std::strncmp(number + 8, "4.5.", 4) == 0;
  }();
  return known;
}

// Strips in one plane whose samples take more than this many bytes per pixel of a piece (16 MiB
// with the usual pieces) are read a row at a time.
constexpr uint64_t kRowByRowStripBytesPerPiecePixel = 64;

// True for strips too large to sit beside the picture: libtiff's conversion decodes each whole
// strip (of every plane, for separate planes) into a buffer of its own (a picture stored as one
// strip holds all its samples once more there), so those are read a row at a time instead.
// Smaller strips keep libtiff's way, which decodes a whole strip faster than its rows one by one
// (a whole deflated strip goes through libdeflate, rows through zlib). Only where a row of
// samples makes a row of pixels: not for YCbCr subsampled vertically.
bool readsRowByRow(const PieceConversion& c) {
  uint32_t rowsPerStrip = 0;
  if (TIFFIsTiled(c.image.tif) || c.walk.groupRows != 1 ||
      TIFFGetFieldDefaulted(c.image.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 1) {
    return false;
  }
  const tmsize_t lineBytes = TIFFScanlineSize(c.image.tif);
  const uint64_t planes = c.image.isContig ? 1 : c.image.alpha ? 4 : 3;  // as libtiff allocates
  const uint64_t stripBytes = uint64_t{std::min(rowsPerStrip, c.height)} *
                              static_cast<uint64_t>(std::max<tmsize_t>(lineBytes, 0)) * planes;
  return stripBytes > uint64_t{c.piecePixels} * kRowByRowStripBytesPerPiecePixel;
}

int silentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// A second reader of the file `tif` reads, over the same bytes and with the same limits, so that
// each plane's strip is decoded in order by a reader of its own; null when it cannot be opened.
TiffHandle openAgain(TIFF* tif) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, silentHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, silentHandler, nullptr);
  // The readers share the file's position, and a reader starts where the position is; the first
  // one reads its strips from the mapped bytes and no longer moves it.
  TIFFGetSeekProc(tif)(TIFFClientdata(tif), 0, SEEK_SET);
  TIFF* again = TIFFClientOpenExt(TIFFFileName(tif), "r", TIFFClientdata(tif), TIFFGetReadProc(tif),
                                  TIFFGetWriteProc(tif), TIFFGetSeekProc(tif),
                                  TIFFGetCloseProc(tif), TIFFGetSizeProc(tif),
                                  TIFFGetMapFileProc(tif), TIFFGetUnmapFileProc(tif), options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(again);
}

// Rows of samples for a row at a time: one per plane that libtiff's conversion reads, each
// read through its own reader (the first is the conversion's own).
struct RowSource {
  TIFF* readers[4] = {};
  TiffHandle more[3];
  Buffer lines;
  size_t lineBytes = 0;
  uint16_t planes = 0;

  uint8_t* line(uint16_t plane) { return lines.data() + plane * lineBytes; }
};

// What TIFFRGBAImageGet does for strips, with the rows read through libtiff's scan line
// interface: the same decoder and put routine, each row handed over as a put call of one row, in
// the same order, and any failed row fails the picture as stop-on-error does. Separate planes
// are those the conversion reads: one colour plane for grey and palette (standing for all three)
// or three, then the alpha plane.
ReadError convertRowByRow(PieceConversion& c) {
  TIFF* tif = c.image.tif;
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  if (lineBytes <= 0 || static_cast<uint64_t>(lineBytes) < c.walk.rowBytes(c.width, 0)) {
    return ReadError::library;
  }
  const bool oneColour = c.image.photometric == PHOTOMETRIC_MINISWHITE ||
                         c.image.photometric == PHOTOMETRIC_MINISBLACK ||
                         c.image.photometric == PHOTOMETRIC_PALETTE;
  const uint16_t colours = c.image.isContig || oneColour ? 1 : 3;
  RowSource rows;
  rows.planes = static_cast<uint16_t>(colours + (!c.image.isContig && c.image.alpha ? 1 : 0));
  rows.lineBytes = static_cast<size_t>(lineBytes);
  rows.lines = allocateBuffer(rows.lineBytes * rows.planes, BufferStart::unwritten);
  if (!rows.lines) return ReadError::tooLarge;
  rows.readers[0] = tif;
  for (uint16_t plane = 1; plane < rows.planes; ++plane) {
    rows.more[plane - 1] = openAgain(tif);
    rows.readers[plane] = rows.more[plane - 1].get();
    if (rows.readers[plane] == nullptr) return ReadError::library;
  }
  for (uint32_t y = 0; y < c.height; ++y) {
    for (uint16_t plane = 0; plane < rows.planes; ++plane) {
      if (TIFFReadScanline(rows.readers[plane], rows.line(plane), y, plane) != 1) {
        return ReadError::library;
      }
    }
    uint8_t* r = rows.line(0);
    uint8_t* g = rows.line(colours == 3 ? 1 : 0);
    uint8_t* b = rows.line(colours == 3 ? 2 : 0);
    uint8_t* a = rows.planes > colours ? rows.line(colours) : nullptr;
    convertInPieces(c, 0, y, c.width, 1, 0,
                    [&](size_t at, uint32_t px, uint32_t py, uint32_t columns, uint32_t count) {
                      if (c.image.isContig) {
                        c.contig(&c.image, c.rgba, px, py, columns, count, 0, 0, r + at);
                      } else {
                        c.separate(&c.image, c.rgba, px, py, columns, count, 0, 0, r + at, g + at,
                                   b + at, a == nullptr ? nullptr : a + at);
                      }
                    });
  }
  return c.outside ? ReadError::library : ReadError::none;
}

// The pieces, once TIFFRGBAImageBegin has set up c.image and sampleWalk() knows its routine.
ReadError convertPieces(PieceConversion& c, DecodedPicture& out, size_t piecePixels) {
  const Flips flips = flipsToTopLeft(c.image.orientation);
  uint32_t tileWidth = 0;
  // libtiff refuses to turn tiles bottom-up when tile and picture widths together pass INT_MAX;
  // reading in the stored order it would not, so the refusal is made here.
  if (flips.rows && TIFFIsTiled(c.image.tif) &&
      TIFFGetField(c.image.tif, TIFFTAG_TILEWIDTH, &tileWidth) == 1 &&
      uint64_t{tileWidth} + out.width > INT_MAX) {
    return ReadError::library;
  }
  const size_t smallest = size_t{c.walk.groupRows} * c.walk.groupColumns;
  const size_t words = static_cast<size_t>(
      std::min<uint64_t>(uint64_t{out.width} * out.height, std::max(piecePixels, smallest)));
  BufferOf<uint32_t> rgba = allocateBufferOf<uint32_t>(words, BufferStart::unwritten);
  if (!rgba) return ReadError::tooLarge;
  c.rgba = rgba.data();
  c.piecePixels = piecePixels;
  c.rgb = out.pixels.data();
  c.width = out.width;
  c.height = out.height;
  c.flipRows = flips.rows;
  c.flipColumns = flips.columns;
  c.image.req_orientation = c.image.orientation;
  if (c.image.isContig) {
    c.contig = c.image.put.contig;
    c.image.put.contig = putContigPieces;
  } else {
    c.separate = c.image.put.separate;
    c.image.put.separate = putSeparatePieces;
  }
  if (readsRowByRow(c)) return convertRowByRow(c);
  const bool read = TIFFRGBAImageGet(&c.image, c.rgba, out.width, out.height) == 1;
  return read && !c.outside ? ReadError::none : ReadError::library;
}

// The whole image into an RGBA raster in the picture's place, then packed to RGB in place.
ReadError convertWholeImage(TIFF* tif, DecodedPicture& out, bool pinkAlpha) {
  if (allocatePixels(out.pixels, out.width, out.height, 4) != ReadError::none) {
    return ReadError::tooLarge;
  }
  if (!TIFFReadRGBAImageOriented(tif, out.width, out.height,
                                 reinterpret_cast<uint32_t*>(out.pixels.data()),
                                 ORIENTATION_TOPLEFT, 1)) {
    return ReadError::library;
  }
  const size_t count = size_t{out.width} * out.height;
  uint8_t* p = out.pixels.data();
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    std::memcpy(&v, p + i * 4, 4);
    storePixel(v, pinkAlpha, p + i * 3);
  }
  out.pixels.shrink(count * 3);
  return ReadError::none;
}

}  // namespace

ReadError convertTiffToRgb(TIFF* tif, DecodedPicture& out, size_t piecePixels, bool pinkAlpha) {
  if (allocatePixels(out.pixels, out.width, out.height) != ReadError::none) {
    return ReadError::tooLarge;
  }
  PieceConversion c{};
  char message[1024] = {};
  if (!TIFFRGBAImageBegin(&c.image, tif, 1, message)) {
    out.pixels.reset();
    return ReadError::library;
  }
  c.walk = sampleWalk(c.image);
  c.pinkAlpha = pinkAlpha;
  ReadError error = ReadError::none;
  if (piecePixels != 0 && knownLibtiff() && c.walk.unitBytes != 0) {
    error = convertPieces(c, out, piecePixels);
    TIFFRGBAImageEnd(&c.image);
  } else {
    TIFFRGBAImageEnd(&c.image);
    out.pixels.reset();
    error = convertWholeImage(tif, out, pinkAlpha);
  }
  if (error != ReadError::none) out.pixels.reset();
  return error;
}

}  // namespace kolamo
