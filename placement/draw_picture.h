// Scaling a decoded picture into the target rectangle and drawing it into the canvas.
#pragma once

#include <cstdint>

#include "decode/decoded_picture.h"
#include "platform/run_status.h"
#include "platform/text.h"

namespace kolamo {

struct Composition;

struct DrawResult {
  bool drawn = false;
  int32_t x = 0, y = 0, width = 0, height = 0;  // as finally used, in canvas coordinates
  RunStatus status;  // ends the run when the scaled copy or the canvas cannot be had
};

// Fits `picture` into k.target, draws it into k.canvas (created when absent), marks the fill
// buffer, shrinks the target, paints the hwnd= window and appends the map line. When the
// picture is declined (it prints why) nothing has changed and drawn is false; when memory is
// short, status says so (nothing has been printed about it).
DrawResult drawPicture(Composition& k, TextView path, const DecodedPicture& picture);

}  // namespace kolamo
