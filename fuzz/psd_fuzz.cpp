// libFuzzer target: the input as a whole PSD file, through the header query and the reader.
#include "fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kolamo::fuzzFormatReader(data, size, kolamo::psdDimensions, kolamo::readPsd);
}
