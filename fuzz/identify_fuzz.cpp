// Identification, the size probe and the whole decode of one file. The first input byte picks
// the file name (the TGA rule reads it), pinkalpha, autorotate, colourmanage and moreformats;
// the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "decode/decode_picture.h"
#include "decode/identify.h"
#include "support/fake_platform.h"

namespace {

// Decoding stays fast enough to explore: files that declare more pixels than this are only
// identified and probed (the readers' own caps are tested by the unit tests).
constexpr uint64_t kFuzzMaxPixels = 1u << 22;

constexpr const char16_t* kNames[] = {u"x.png",     u"x.tga", u"X.TGA", u"x",
                                      u"x.tga.gif", u".tga",  u"x.jpg", u"dir.tga/x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kolamo;
  if (size == 0) return 0;
  static FakePlatform platform;
  static Console console(platform);
  static DecoderState state;
  const std::span<const uint8_t> file(data + 1, size - 1);
  const TextView path = kNames[data[0] % std::size(kNames)];
  const bool pinkAlpha = (data[0] & 0x80) != 0;
  const PhotoOptions photo{(data[0] & 0x40) != 0, (data[0] & 0x20) != 0, (data[0] & 0x10) != 0};
  const auto tail = file.last(std::min<size_t>(file.size(), 18));

  identifyPicture(file, path, tail, photo.moreFormats);
  const Dimensions probed = dimensionsFromBytes(file, path, tail, photo);
  if (uint64_t{probed.width} * probed.height > kFuzzMaxPixels) return 0;
  DecodedPicture picture;
  decodePictureBytes(file, path, pinkAlpha, state, console, picture, photo);
  if (picture.hasPixels() &&
      picture.pixels.size() != uint64_t{picture.width} * picture.height * 3) {
    std::abort();
  }
  platform.out.clear();
  return 0;
}
