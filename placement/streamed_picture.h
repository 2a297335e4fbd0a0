// A picture decoded straight to the size it is drawn at: its rows go from the decoder into the
// resampler a band at a time, so the whole decoded picture is never held.
#pragma once

#include <cstdint>

#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "platform/buffer.h"
#include "platform/text.h"

namespace kolamo {

struct Composition;

// The drawn pixels of a streamed picture: width x height RGB, rows top-down.
struct ScaledPicture {
  Buffer pixels;
  int32_t width = 0;
  int32_t height = 0;

  bool exists() const { return !pixels.empty(); }
};

// Whether the loop knows, before it decodes, the size its next picture is drawn at: a picture
// alone in its region (no mosaic) that goes first into a fresh fill buffer, whose target is
// then the whole area, with no option that needs the whole picture (picture tests, trim, the
// photo keywords) or draws it some other way (noscale, force43, randomsize, blurfill).
bool drawnSizeKnownBeforeDecoding(const Composition& k);

// decodePicture for the loop's picture. When drawnSizeKnownBeforeDecoding holds and the picture
// is read row by row (decodePictureRows), it is resampled while it is decoded into `scaled`,
// and `picture` keeps only its kind and size; otherwise `scaled` stays empty and `picture` is
// decoded whole. It prints and fails as decodePicture does.
DecodeOutcome decodeForDrawing(Composition& k, DecodeContext& decode, TextView path,
                               DecodedPicture& picture, ScaledPicture& scaled);

}  // namespace kolamo
