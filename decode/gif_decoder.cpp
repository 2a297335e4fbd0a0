#include "decode/gif_decoder.h"

namespace kolamo {

bool decodeGif(std::span<const uint8_t>, GifDecoderState&, Console&, std::vector<uint8_t>&,
               uint32_t&, uint32_t&) {
  return false;
}

}  // namespace kolamo
