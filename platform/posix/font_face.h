// The caption typeface: the default sans-serif face, one line of it laid out and drawn in one bit
// per pixel with FreeType.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace kolamo {

class CaptionFace {
 public:
  CaptionFace() = default;
  ~CaptionFace();
  CaptionFace(const CaptionFace&) = delete;
  CaptionFace& operator=(const CaptionFace&) = delete;

  // Finds the default sans-serif face through fontconfig and sizes it for a line of about 16
  // pixels; false when no face is found or FreeType cannot open it.
  bool load();
  // The laid-out width (advances plus kerning) and the line height, in pixels.
  void measure(std::span<const char32_t> text, int32_t& width, int32_t& height);
  // Draws the line into `mask` (its size already set, bits cleared) with its top-left at the
  // mask's top-left, clipped to the mask.
  void render(std::span<const char32_t> text, TextMask& mask);

 private:
  bool chooseSize();
  int32_t lineHeightAt(FT_UInt pixels);
  // Calls draw(slot, pen) for each glyph, pen in 26.6 pixels; returns the pen after the last one.
  template <typename Draw>
  FT_Pos layOut(std::span<const char32_t> text, bool rendered, Draw draw);

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int32_t ascent_ = 0;
  int32_t height_ = 0;
};

}  // namespace kolamo
