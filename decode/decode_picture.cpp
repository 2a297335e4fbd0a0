#include "decode/decode_picture.h"

namespace kolamo {

DecodeOutcome decodePicture(DecodeContext& ctx, TextView, DecodedPicture&) {
  ctx.console.print(u"Can't open image file.\n");
  return DecodeOutcome::cannotOpen;
}

PictureKind identifyPicture(std::span<const uint8_t>, TextView, std::span<const uint8_t>) {
  return PictureKind::unknown;
}

Dimensions probeDimensions(Platform&, TextView) { return {}; }

}  // namespace kolamo
