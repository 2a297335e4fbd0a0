// The body of the fuzz targets of our own readers: the input as a whole file, through the header
// query and the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/format_readers.h"

namespace kolamo {

using DimensionsQuery = bool (*)(std::span<const uint8_t>, Dimensions&);
using FormatReader = bool (*)(std::span<const uint8_t>, DecodedPicture&, ReadError&);
// A reader that can turn transparent pixels into the key colour.
using KeyingReader = bool (*)(std::span<const uint8_t>, DecodedPicture&, ReadError&, bool);

// Traps when a read broke the reader's contract: the header's size and a buffer to match on
// success, no pixels and a reason on failure.
inline void checkRead(bool sized, const Dimensions& dims, bool ok, const DecodedPicture& picture,
                      ReadError error) {
  if (ok != (error == ReadError::none)) __builtin_trap();
  if (!ok && picture.hasPixels()) __builtin_trap();
  if (ok && (!sized || picture.width != dims.width || picture.height != dims.height ||
             picture.pixels.size() != uint64_t{dims.width} * dims.height * 3)) {
    __builtin_trap();
  }
}

// The input through the header query and the reader, which `read(file, picture, error, pass)`
// runs for each of `passes`; 0 when the picture was too large to be worth the time.
template <typename Read>
int fuzzReads(const uint8_t* data, size_t size, DimensionsQuery query, int passes, Read read) {
  const std::span<const uint8_t> file(data, size);
  Dimensions dims;
  const bool sized = query(file, dims);
  // Pictures beyond a million pixels only cost time here; the size cap has tests of its own.
  if (sized && uint64_t{dims.width} * dims.height > (1u << 20)) return 0;
  for (int pass = 0; pass < passes; ++pass) {
    DecodedPicture picture;
    ReadError error = ReadError::none;
    const bool ok = read(file, picture, error, pass);
    checkRead(sized, dims, ok, picture, error);
  }
  return 0;
}

inline int fuzzFormatReader(const uint8_t* data, size_t size, DimensionsQuery query,
                            FormatReader reader) {
  return fuzzReads(data, size, query, 1,
                   [&](std::span<const uint8_t> file, DecodedPicture& picture, ReadError& error,
                       int) { return reader(file, picture, error); });
}

// Both ways: as read without pinkalpha and with it.
inline int fuzzFormatReader(const uint8_t* data, size_t size, DimensionsQuery query,
                            KeyingReader reader) {
  return fuzzReads(data, size, query, 2,
                   [&](std::span<const uint8_t> file, DecodedPicture& picture, ReadError& error,
                       int pass) { return reader(file, picture, error, pass == 1); });
}

}  // namespace kolamo
