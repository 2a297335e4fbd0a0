// The orientation turn and the colour conversion that follow a reader. Both work on the reader's
// 24-bit RGB result, so every format gets them the same way and no reader knows of them.
#include "decode/photo_adjust.h"

// C++17 has no `register`, which the header's callback types carry unless told otherwise.
#define CMS_NO_REGISTER_KEYWORD 1
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "decode/picture_buffer.h"

namespace kolamo {
namespace {

void flipRows(uint8_t* pixels, uint32_t width, uint32_t height) {
  const size_t row = size_t{width} * 3;
  for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels + top * row, pixels + top * row + row, pixels + bottom * row);
  }
}

void flipColumns(uint8_t* pixels, uint32_t width, uint32_t height) {
  const size_t row = size_t{width} * 3;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* line = pixels + y * row;
    for (uint32_t left = 0, right = width - 1; left < right; ++left, --right) {
      std::swap_ranges(line + size_t{left} * 3, line + size_t{left} * 3 + 3,
                       line + size_t{right} * 3);
    }
  }
}

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* p) const { cmsDeleteTransform(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// Little CMS reports through a handler of its context; a picture's damaged profile is ours to
// report, once, so its own messages are dropped.
void quietLcms(cmsContext, cmsUInt32Number, const char*) {}

// Converts `count` pixels of one row, keeping the key colour where asked: runs of other pixels
// go through the transform, which may work in place since input and output share their format.
void convertRow(cmsHTRANSFORM transform, uint8_t* row, uint32_t count, bool keepKey) {
  if (!keepKey) {
    cmsDoTransform(transform, row, row, count);
    return;
  }
  auto isKey = [&](uint32_t x) {
    const uint8_t* p = row + size_t{x} * 3;
    return p[0] == 255 && p[1] == 0 && p[2] == 255;
  };
  uint32_t x = 0;
  while (x < count) {
    if (isKey(x)) {
      ++x;
      continue;
    }
    uint32_t end = x;
    while (end < count && !isKey(end)) ++end;
    cmsDoTransform(transform, row + size_t{x} * 3, row + size_t{x} * 3, end - x);
    x = end;
  }
}

}  // namespace

PixelTurn tiffReaderFlips(uint16_t orientation) {
  switch (orientation) {
    case 2:
    case 6:
      return {false, true, false};
    case 3:
    case 7:
      return {false, true, true};
    case 4:
    case 8:
      return {false, false, true};
    default:
      return {};
  }
}

PixelTurn turnForOrientation(uint16_t orientation, PixelTurn alreadyFlipped) {
  // Mirrors first, then the transpose: 6 (turn clockwise) takes the rows bottom-up and
  // transposes, 8 (turn counter-clockwise) the columns right-to-left.
  static constexpr PixelTurn kTurns[9] = {
      {},                    // 0: not a tag value
      {},                    // 1: as stored
      {false, true, false},  // 2: mirrored left to right
      {false, true, true},   // 3: turned half round
      {false, false, true},  // 4: mirrored top to bottom
      {true, false, false},  // 5: transposed
      {true, false, true},   // 6: turned clockwise
      {true, true, true},    // 7: transposed the other way
      {true, true, false},   // 8: turned counter-clockwise
  };
  PixelTurn turn = orientation <= 8 ? kTurns[orientation] : PixelTurn{};
  turn.flipX = turn.flipX != alreadyFlipped.flipX;
  turn.flipY = turn.flipY != alreadyFlipped.flipY;
  return turn;
}

ReadError turnPicture(DecodedPicture& picture, PixelTurn turn) {
  const uint32_t w = picture.width;
  const uint32_t h = picture.height;
  if (turn.none() || w == 0 || h == 0) return ReadError::none;
  if (!turn.transpose) {
    if (turn.flipY) flipRows(picture.pixels.data(), w, h);
    if (turn.flipX) flipColumns(picture.pixels.data(), w, h);
    return ReadError::none;
  }
  Buffer turned;
  const ReadError error = allocatePixels(turned, h, w);
  if (error != ReadError::none) return error;
  const uint8_t* in = picture.pixels.data();
  uint8_t* out = turned.data();
  // Output pixel (x, y) of the h x w result is input pixel (y, x), mirrored as asked.
  for (uint32_t y = 0; y < w; ++y) {
    const uint32_t sx = turn.flipX ? w - 1 - y : y;
    for (uint32_t x = 0; x < h; ++x) {
      const uint32_t sy = turn.flipY ? h - 1 - x : x;
      std::memcpy(out + (size_t{y} * h + x) * 3, in + (size_t{sy} * w + sx) * 3, 3);
    }
  }
  picture.pixels = std::move(turned);
  picture.width = h;
  picture.height = w;
  return ReadError::none;
}

ProfileOutcome convertProfileToSrgb(DecodedPicture& picture, std::span<const uint8_t> profile,
                                    bool keepKey) {
  if (profile.empty()) return ProfileOutcome::left;
  cmsContext context = cmsCreateContext(nullptr, nullptr);
  if (context == nullptr) return ProfileOutcome::broken;
  cmsSetLogErrorHandlerTHR(context, quietLcms);
  ProfileOutcome outcome = ProfileOutcome::broken;
  {
    const Profile source(cmsOpenProfileFromMemTHR(context, profile.data(),
                                                  static_cast<cmsUInt32Number>(profile.size())));
    const Profile srgb(cmsCreate_sRGBProfileTHR(context));
    if (source && srgb) {
      if (cmsGetColorSpace(source.get()) != cmsSigRgbData) {
        outcome = ProfileOutcome::left;
      } else {
        const Transform transform(cmsCreateTransformTHR(
            context, source.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
        if (transform) {
          for (uint32_t y = 0; y < picture.height; ++y) {
            convertRow(transform.get(), picture.row(y), picture.width, keepKey);
          }
          outcome = ProfileOutcome::converted;
        }
      }
    }
  }
  cmsDeleteContext(context);
  return outcome;
}

}  // namespace kolamo
