// libFuzzer target: the input as a whole GIF file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/gif_decoder.h"
#include "support/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Screens beyond a million pixels only cost time here; the size cap has tests of its own.
  if (size >= 10) {
    const uint32_t w = data[6] | (data[7] << 8);
    const uint32_t h = data[8] | (data[9] << 8);
    if (uint64_t{w} * h > (1u << 20)) return 0;
  }
  static kolamo::FakePlatform platform;
  static kolamo::Console console(platform);
  // Kept from one input to the next, as the program keeps it from one file to the next.
  static auto state = std::make_unique<kolamo::GifDecoderState>();
  kolamo::Buffer pixels;
  uint32_t width = 0, height = 0;
  for (const bool pinkAlpha : {false, true}) {
    const bool ok =
        kolamo::decodeGif({data, size}, *state, console, pixels, width, height, pinkAlpha);
    // The contract: a screen-sized buffer on success, nothing on failure.
    if (pixels.size() != (ok ? uint64_t{width} * height * 3 : 0)) __builtin_trap();
  }
  platform.out.clear();
  return 0;
}
