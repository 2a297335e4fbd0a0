// What the readers share around their decoding. Each of our own (BMP, PCX, PSD, TGA) has a header
// record with `width`, `height` and `sized` (true once the size was read and is usable), a
// readHeader(cursor, header) and a decode(file, header, picture) returning a ReadError; the
// library shims (libjpeg, libpng) end their read the same way through endLibraryRead.
#pragma once

#include <cstdint>
#include <span>

#include "decode/byte_cursor.h"
#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// Runs `decode` on a header that starts as `h` (what the caller asks for, such as pinkAlpha);
// the size is reported once the header gave it, also when decoding then fails, and a failed
// read leaves no pixels. Returns false with the ReadError in `error`.
template <typename Header>
bool runFormatReader(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error,
                     ReadError (*decode)(std::span<const uint8_t>, Header&, DecodedPicture&),
                     Header h = {}) {
  out.pixels.reset();
  error = decode(file, h, out);
  if (h.sized) {
    out.width = h.width;
    out.height = h.height;
  }
  if (error != ReadError::none) out.pixels.reset();
  return error == ReadError::none;
}

// The size from the header alone; false when the header does not reach a usable size.
template <typename Header>
bool headerDimensions(std::span<const uint8_t> file, Dimensions& out,
                      ReadError (*readHeader)(ByteCursor&, Header&)) {
  ByteCursor in(file);
  Header h;
  readHeader(in, h);
  if (!h.sized) return false;
  out = {h.width, h.height};
  return true;
}

// The end of a read through a library shim: `job` has `width`, `height`, `sizeKnown` (true once
// the library read the header) and the `error` of a failed read. The size is reported once known,
// also when the read then failed, and a failed read leaves no pixels. Returns `ok`, with the
// ReadError in `error`.
template <typename Job>
bool endLibraryRead(bool ok, const Job& job, DecodedPicture& out, ReadError& error) {
  if (job.sizeKnown) {
    out.width = job.width;
    out.height = job.height;
  }
  if (!ok) {
    out.pixels.reset();
    error = job.error;
    return false;
  }
  error = ReadError::none;
  return true;
}

}  // namespace kolamo
