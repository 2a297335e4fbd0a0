/*
 * Finds the default sans-serif font file through fontconfig, opens it with FreeType at a size
 * close to a 16-pixel line, then measures or draws one line of text in one-bit glyphs. load() has
 * to succeed before measure() or render(), which use the open face and the line metrics it leaves
 * behind. Both walk the text through layOut(), so the measured width and the drawn positions come
 * from the same pen arithmetic.
 */
#include "platform/posix/font_face.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <string>

namespace kolamo {
namespace {

constexpr int32_t kWantedLineHeight = 16;  // the Windows default user-interface font's line

// The file and face index fontconfig picks for the family "sans-serif".
bool findDefaultFace(std::string& file, int& index) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return false;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  bool found = false;
  if (pattern != nullptr) {
    // Both substitutions must precede FcFontMatch, which expects a pattern already completed by
    // the configuration's rules and the defaults.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* path = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      // Copied into `file` now, because `path` points into `match`, which is destroyed below.
      file = reinterpret_cast<const char*>(path);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      found = true;
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return found;
}

// Rounds a 26.6 fixed-point length (64 units to the pixel) up to whole pixels: 64 gives 1, 65
// gives 2.
int32_t ceilPixels(FT_Pos value) { return static_cast<int32_t>((value + 63) >> 6); }

}  // namespace

CaptionFace::~CaptionFace() {
  // The face goes before the library that owns it; FT_Done_FreeType would release it too, leaving
  // face_ dangling.
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

bool CaptionFace::load() {
  std::string file;
  int index = 0;
  if (!findDefaultFace(file, index)) return false;
  if (FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    return false;
  }
  if (FT_New_Face(library_, file.c_str(), index, &face_) != 0) {
    face_ = nullptr;
    return false;
  }
  return chooseSize();
}

int32_t CaptionFace::lineHeightAt(FT_UInt pixels) {
  if (FT_Set_Pixel_Sizes(face_, 0, pixels) != 0) return -1;
  const FT_Size_Metrics& m = face_->size->metrics;
  // FreeType's descender is negative below the baseline, hence the sign change; each part is
  // rounded up separately, as for height_.
  return ceilPixels(m.ascender) + ceilPixels(-m.descender);
}

// The pixel size whose line height comes nearest the wanted one, the smaller size on a tie.
bool CaptionFace::chooseSize() {
  if (!FT_IS_SCALABLE(face_)) {
    // A bitmap-only face cannot be scaled, so its first strike is taken whatever its height.
    if (face_->num_fixed_sizes <= 0 || FT_Select_Size(face_, 0) != 0) return false;
  } else {
    FT_UInt best = 0;
    int32_t bestDistance = INT32_MAX;
    for (FT_UInt pixels = 8; pixels <= 24; ++pixels) {
      const int32_t h = lineHeightAt(pixels);
      if (h <= 0) continue;
      // Doubling leaves room for a tie-break of one: a height of 15 scores 2, 17 scores 3, and 16
      // scores 0.
      const int32_t distance = std::abs(h - kWantedLineHeight) * 2 + (h > kWantedLineHeight);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = pixels;
      }
    }
    // The loop leaves the face at the last size tried, so the chosen one is set again; best is
    // still 0 if no size gave a usable height.
    if (best == 0 || FT_Set_Pixel_Sizes(face_, 0, best) != 0) return false;
  }
  const FT_Size_Metrics& m = face_->size->metrics;
  ascent_ = ceilPixels(m.ascender);
  height_ = ascent_ + ceilPixels(-m.descender);
  return height_ > 0;
}

template <typename Draw>
FT_Pos CaptionFace::layOut(std::span<const char32_t> text, bool rendered, Draw draw) {
  const bool kerning = FT_HAS_KERNING(face_);
  FT_Pos pen = 0;
  FT_UInt previous = 0;
  for (const char32_t c : text) {
    const FT_UInt glyph = FT_Get_Char_Index(face_, c);
    // Glyph 0 stands for a character the face lacks, so no pair containing it is kerned.
    if (kerning && previous != 0 && glyph != 0) {
      FT_Vector delta{0, 0};
      if (FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
    }
    previous = glyph;
    // A glyph that fails to load takes no width. The mono target is used for measuring as well, so
    // the advances match those of drawing.
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_TARGET_MONO) != 0) continue;
    if (rendered && FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) == 0) {
      draw(face_->glyph, pen);
    }
    pen += face_->glyph->advance.x;
  }
  return pen;
}

void CaptionFace::measure(std::span<const char32_t> text, int32_t& width, int32_t& height) {
  const FT_Pos pen = layOut(text, false, [](FT_GlyphSlot, FT_Pos) {});
  width = pen > 0 ? ceilPixels(pen) : 0;
  height = height_;
}

void CaptionFace::render(std::span<const char32_t> text, TextMask& mask) {
  layOut(text, true, [&](FT_GlyphSlot slot, FT_Pos pen) {
    const FT_Bitmap& b = slot->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_MONO || b.buffer == nullptr) return;
    const int64_t left = (pen >> 6) + slot->bitmap_left;
    // bitmap_top counts upward from the baseline and the mask's rows count downward: with an
    // ascent of 13, a bitmap_top of 9 starts at row 4.
    const int64_t top = int64_t(ascent_) - slot->bitmap_top;
    const int64_t stride = b.pitch < 0 ? -int64_t(b.pitch) : b.pitch;
    for (int64_t row = 0; row < int64_t(b.rows); ++row) {
      const int64_t y = top + row;
      if (y < 0 || y >= mask.height) continue;
      // A negative pitch stores the rows bottom-up.
      const uint8_t* line = b.buffer + (b.pitch < 0 ? int64_t(b.rows) - 1 - row : row) * stride;
      for (int64_t col = 0; col < int64_t(b.width); ++col) {
        const int64_t x = left + col;
        // Pixels are packed with the leftmost in the highest bit: column 10 is bit 5 of byte 1.
        // Clear pixels are skipped, so overlapping glyphs don't erase each other.
        if (x < 0 || x >= mask.width || ((line[col / 8] >> (7 - col % 8)) & 1) == 0) continue;
        mask.bits[size_t(y) * size_t(mask.width) + size_t(x)] = 1;
      }
    }
  });
}

}  // namespace kolamo
