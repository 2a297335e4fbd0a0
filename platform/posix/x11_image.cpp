/*
 * Converts packed RGB bytes to a visual's pixel format and sends them to a drawable. putRgb first
 * asks canDrawRgbOn, whose limits the channel arithmetic relies on, then lets fillImage write a
 * client-side image and queues it for the server. Nothing is kept between calls.
 */
#include "platform/posix/x11_image.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace kolamo {
namespace {

// One channel's place in a pixel value, from the visual's mask.
struct Channel {
  int shift = 0;
  int bits = 0;
  explicit Channel(unsigned long mask)
      : shift(mask ? std::countr_zero(mask) : 0), bits(std::popcount(mask)) {}
  // Wider channels (10 bits at depth 30) repeat the top bits below, so white stays all ones.
  unsigned long place(uint8_t value) const {
    // A narrow channel keeps the top bits: for mask 0xF800 (5 bits, shift 11), 255 becomes 31 and
    // lands as 0xF800.
    unsigned long v = bits >= 8 ? (unsigned long)value << (bits - 8) : value >> (8 - bits);
    // With 10 bits, 200 gives 800 | 3 = 803. The cap of 16 keeps the shift count from going
    // negative.
    if (bits > 8) v |= (unsigned long)value >> (16 - std::min(bits, 16));
    return v << shift;
  }
};

void fillImage(XImage* image, const Visual* visual, int32_t w, int32_t h, const uint8_t* rgb,
               size_t rowBytes) {
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  // Whole 32-bit values can be copied only if the image's byte order is the machine's own;
  // otherwise XPutPixel arranges the bytes.
  const bool direct32 =
      image->bits_per_pixel == 32 &&
      image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
  for (int32_t row = 0; row < h; ++row) {
    const uint8_t* src = rgb + size_t(row) * rowBytes;
    auto* line = reinterpret_cast<uint8_t*>(image->data) + size_t(row) * image->bytes_per_line;
    for (int32_t col = 0; col < w; ++col, src += 3) {
      const unsigned long pixel = red.place(src[0]) | green.place(src[1]) | blue.place(src[2]);
      if (direct32) {
        const auto value = static_cast<uint32_t>(pixel);
        std::memcpy(line + size_t(col) * 4, &value, 4);
      } else {
        XPutPixel(image, col, row, pixel);
      }
    }
  }
}

}  // namespace

bool canDrawRgbOn(const Visual* visual, int depth) {
  // Any TrueColor depth whose channels we can place: 15 and 16 (5-6-5), 24, 30 (10 bits), 32.
  if (visual == nullptr || visual->c_class != TrueColor || depth < 15 || depth > 32) return false;
  for (const unsigned long mask : {visual->red_mask, visual->green_mask, visual->blue_mask}) {
    // One repeat of the 8 bits fills at most 16, so wider channels are refused, as are empty
    // masks.
    if (mask == 0 || std::popcount(mask) > 16) return false;
  }
  return true;
}

bool putRgb(::Display* x, Drawable drawable, Visual* visual, int depth, int32_t left, int32_t top,
            int32_t w, int32_t h, const uint8_t* rgb, size_t rowBytes) {
  if (!canDrawRgbOn(visual, depth) || w <= 0 || h <= 0 || rgb == nullptr) return false;
  // The image starts without data so that Xlib works out bytes_per_line, padded to 32 bits: 3
  // pixels of 16 bits take 8 bytes. The buffer is sized from that.
  XImage* image = XCreateImage(x, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (image == nullptr) return false;
  std::vector<char> data(size_t(image->bytes_per_line) * size_t(h));
  image->data = data.data();
  fillImage(image, visual, w, h, rgb, rowBytes);
  GC gc = XCreateGC(x, drawable, 0, nullptr);
  XPutImage(x, drawable, gc, image, 0, 0, left, top, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  XFreeGC(x, gc);
  image->data = nullptr;  // the vector owns the pixels
  XDestroyImage(image);
  // True means the request was queued. A refusal by the server arrives later, so a caller who
  // needs to know holds an XErrorTrap around the call.
  return true;
}

}  // namespace kolamo
