// libFuzzer target: the input as a whole TGA file, through the header query and the reader.
#include <cstddef>
#include <cstdint>

#include "decode/format_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  kolamo::Dimensions dims;
  const bool sized = kolamo::tgaDimensions(file, dims);
  // Pictures beyond a million pixels only cost time here; the size cap has tests of its own.
  if (sized && uint64_t{dims.width} * dims.height > (1u << 20)) return 0;
  kolamo::DecodedPicture picture;
  int32_t error = 0;
  const bool ok = kolamo::readTga(file, picture, error);
  // The contract: the header's size and a buffer to match on success, no pixels and a reason on
  // failure.
  if (ok != (error == 0)) __builtin_trap();
  if (!ok && picture.hasPixels()) __builtin_trap();
  if (ok && (!sized || picture.width != dims.width || picture.height != dims.height ||
             picture.pixels.size() != uint64_t{dims.width} * dims.height * 3)) {
    __builtin_trap();
  }
  return 0;
}
