// libFuzzer target: the input as a whole AVIF file, through the header query and the
// reader; the first byte's low bit picks pinkalpha.
#include "decode/more_formats.h"
#include "fuzz/reader_fuzz.h"

namespace {

bool pink = false;

bool read(std::span<const uint8_t> file, kolamo::DecodedPicture& out, kolamo::ReadError& error) {
  return kolamo::readAvif(file, pink, out, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  pink = (data[0] & 1) != 0;
  return kolamo::fuzzFormatReader(data + 1, size - 1, kolamo::avifDimensions, read);
}
