#include "placement/picture_tests.h"

#include <algorithm>
#include <cstring>

namespace kolamo {
namespace {

constexpr int kColourThreshold = 25;

// The pixel count the buffer really holds, so a short buffer is never read past its end.
size_t pixelCount(const DecodedPicture& picture) {
  return static_cast<size_t>(std::min<uint64_t>(picture.pixelCount(), picture.pixels.size() / 3));
}

}  // namespace

bool testMinimumSize(Console& console, const Settings& settings, uint32_t width, uint32_t height) {
  // Compared unsigned, so a negative minimum acts as a huge one and rejects every picture.
  const auto minWidth = static_cast<uint32_t>(settings.minInputWidth);
  const auto minHeight = static_cast<uint32_t>(settings.minInputHeight);
  if ((minWidth != 0 && width < minWidth) || (minHeight != 0 && height < minHeight)) {
    console.print(u"Image is only %d x %d - skipping.\n", {width, height});
    return false;
  }
  return true;
}

bool testColour(Console& console, const DecodedPicture& picture) {
  console.print(u"Testing color... ");
  const uint8_t* p = picture.pixels.data();
  const size_t n = pixelCount(picture);
  // Only red against green: blue is not looked at, so pure blues count as grey.
  for (size_t i = 0; i < n; ++i, p += 3) {
    const int d = int{p[0]} - int{p[1]};
    if (d > kColourThreshold || d < -kColourThreshold) {
      console.print(u"OK\n");
      return true;
    }
  }
  console.print(u"Not a color image! (Probably!)\n");
  return false;
}

bool testBlank(Console& console, const DecodedPicture& picture) {
  console.print(u"Testing for blank image... ");
  const uint8_t* p = picture.pixels.data();
  const size_t n = pixelCount(picture);
  for (size_t i = 1; i < n; ++i) {
    if (std::memcmp(p, p + i * 3, 3) != 0) {
      console.print(u"OK\n");
      return true;
    }
  }
  console.print(u"Looks blank\n");
  return false;
}

}  // namespace kolamo
