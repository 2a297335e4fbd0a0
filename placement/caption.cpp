#include "placement/caption.h"

#include <algorithm>

#include "layout/canvas.h"
#include "platform/platform.h"

namespace kolamo {
namespace {

struct TextBox {
  int32_t left, top, right, bottom;
};

// Renders the text into a mask exactly as large as the box, text at its top-left, and sets the
// canvas pixels under the mask to one grey level. A box reaching beyond the right or bottom
// edge draws nothing; parts left of or above the canvas are cut off.
void drawTextBox(Platform& platform, Canvas& canvas, TextView text, const TextBox& box,
                 uint8_t level) {
  if (!canvas.exists() || box.right > static_cast<int32_t>(canvas.width) ||
      box.bottom > static_cast<int32_t>(canvas.height)) {
    return;
  }
  const int32_t boxW = box.right - box.left, boxH = box.bottom - box.top;
  if (boxW <= 0 || boxH <= 0) return;
  TextMask mask;
  if (!platform.renderText(text, boxW, boxH, mask)) return;
  const int32_t maskW = std::min(mask.width, boxW), maskH = std::min(mask.height, boxH);
  if (maskW <= 0 || maskH <= 0 ||
      mask.bits.size() < static_cast<size_t>(mask.width) * static_cast<size_t>(maskH)) {
    return;
  }
  for (int32_t my = std::max(0, -box.top); my < maskH; ++my) {
    const uint8_t* bits = mask.bits.data() + static_cast<size_t>(my) * mask.width;
    for (int32_t mx = std::max(0, -box.left); mx < maskW; ++mx) {
      if (!bits[mx]) continue;
      uint8_t* p = canvas.at(box.left + mx, box.top + my);
      p[0] = p[1] = p[2] = level;
    }
  }
}

}  // namespace

void drawCaption(Platform& platform, Canvas& canvas, TextView text, int32_t anchorX,
                 int32_t anchorY) {
  int32_t tw = 0, th = 0;
  if (!platform.measureText(text, tw, th)) return;
  const TextBox box{anchorX - tw / 2, anchorY - th, anchorX + tw / 2 + 2, anchorY + 2};
  // Eight black copies around the white one make the outline; only the left and top edges
  // move, so the copies shifted right or down lose their last column or row.
  static constexpr int32_t kOutline[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0},
                                             {1, 2}, {2, 0}, {2, 1}, {2, 2}};
  for (const auto& d : kOutline) {
    drawTextBox(platform, canvas, text, {box.left + d[0], box.top + d[1], box.right, box.bottom},
                0);
  }
  drawTextBox(platform, canvas, text, {box.left + 1, box.top + 1, box.right, box.bottom}, 255);
}

}  // namespace kolamo
