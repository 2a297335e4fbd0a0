// Caption text on POSIX: FreeType glyphs of the fontconfig default sans-serif face.
#include <vector>

#include "platform/posix/font_face.h"
#include "platform/posix/posix_platform.h"

namespace kolamo {
namespace {

// UTF-16 to code points; a lone surrogate (a byte of a file name that was not UTF-8) becomes the
// replacement character.
std::vector<char32_t> codePoints(TextView text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(0xFFFD);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

struct PosixPlatform::Fonts {
  CaptionFace face;
  bool tried = false;
  bool loaded = false;
};

void PosixPlatform::FontsDeleter::operator()(Fonts* f) const { delete f; }

PosixPlatform::Fonts& PosixPlatform::fonts() {
  if (!fonts_) fonts_.reset(new Fonts);
  if (!fonts_->tried) {
    fonts_->tried = true;
    fonts_->loaded = fonts_->face.load();
  }
  return *fonts_;
}

bool PosixPlatform::measureText(TextView text, int32_t& width, int32_t& height) {
  Fonts& f = fonts();
  if (!f.loaded) return false;
  f.face.measure(codePoints(text), width, height);
  return true;
}

bool PosixPlatform::renderText(TextView text, int32_t width, int32_t height, TextMask& mask) {
  Fonts& f = fonts();
  if (!f.loaded || width <= 0 || height <= 0) return false;
  mask.width = width;
  mask.height = height;
  mask.bits.assign(size_t(width) * size_t(height), 0);
  f.face.render(codePoints(text), mask);
  return true;
}

}  // namespace kolamo
