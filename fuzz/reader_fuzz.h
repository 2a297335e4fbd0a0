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

// Traps when the reader breaks its contract: the header's size and a buffer to match on
// success, no pixels and a reason on failure.
inline int fuzzFormatReader(const uint8_t* data, size_t size, DimensionsQuery query,
                            FormatReader reader) {
  const std::span<const uint8_t> file(data, size);
  Dimensions dims;
  const bool sized = query(file, dims);
  // Pictures beyond a million pixels only cost time here; the size cap has tests of its own.
  if (sized && uint64_t{dims.width} * dims.height > (1u << 20)) return 0;
  DecodedPicture picture;
  ReadError error = ReadError::none;
  const bool ok = reader(file, picture, error);
  if (ok != (error == ReadError::none)) __builtin_trap();
  if (!ok && picture.hasPixels()) __builtin_trap();
  if (ok && (!sized || picture.width != dims.width || picture.height != dims.height ||
             picture.pixels.size() != uint64_t{dims.width} * dims.height * 3)) {
    __builtin_trap();
  }
  return 0;
}

}  // namespace kolamo
