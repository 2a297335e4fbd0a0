// JPEG pictures through libjpeg, from the file's bytes in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "decode/read_error.h"

namespace kolamo {

// Decodes to 24-bit RGB, greyscale, CMYK and YCCK files included. Returns false with no pixels
// and a ReadError in `error`; width and height are set once the header was read.
bool readJpeg(std::span<const uint8_t> file, DecodedPicture& out, ReadError& error);

// A JPEG decoded a few rows at a time, for a caller that holds only the rows it works on. The
// rows are readJpeg's and it fails where readJpeg fails, with the same ReadError, but for the
// whole picture's memory, which it never needs. `file` must outlive the reader.
class JpegRowReader {
 public:
  explicit JpegRowReader(std::span<const uint8_t> file);
  ~JpegRowReader();
  JpegRowReader(const JpegRowReader&) = delete;
  JpegRowReader& operator=(const JpegRowReader&) = delete;

  // Reads the header alone; false (with error()) when it cannot be read.
  bool readHeader();
  // Reads the header unless readHeader did, and starts decoding; false (with error()) when the
  // picture cannot be read.
  bool start();
  // The next `count` rows of width() * 3 bytes; false (with error()) when they cannot be read.
  bool readRows(uint8_t* const* rows, uint32_t count);
  // After the last row: the rest of the file; false (with error()) when it fails the picture.
  bool finish();

  bool sizeKnown() const;  // the header was read: width() and height() hold its size
  uint32_t width() const;
  uint32_t height() const;
  ReadError error() const;

  struct Session;

 private:
  std::unique_ptr<Session> s_;
};

// The size from the frame header; false when libjpeg cannot read the header.
bool jpegDimensions(std::span<const uint8_t> file, Dimensions& out);

}  // namespace kolamo
