// The photo data of one file: the orientation tag, the embedded colour profile and its
// conversion to sRGB over a small picture. The first input byte picks the kind the bytes are
// read as; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "decode/photo_adjust.h"
#include "decode/photo_metadata.h"
#include "platform/buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kolamo;
  if (size == 0) return 0;
  constexpr PictureKind kKinds[] = {PictureKind::jpeg, PictureKind::png, PictureKind::tiff};
  const PictureKind kind = kKinds[data[0] % std::size(kKinds)];
  const std::span<const uint8_t> file(data + 1, size - 1);
  const uint16_t orientation = photoOrientation(file, kind);
  if (orientation < 1 || orientation > 8) std::abort();

  DecodedPicture picture;
  picture.width = 3;
  picture.height = 2;
  picture.pixels = allocateBuffer(18, BufferStart::zeroed);
  for (size_t i = 0; i < 18; ++i) picture.pixels.data()[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> profile;
  const ProfileFound found = embeddedColourProfile(file, kind, profile);
  if ((found == ProfileFound::found) == profile.empty()) std::abort();
  if (profile.size() > kMaxColourProfileBytes) std::abort();
  // The file itself as a profile too: Little CMS meets hostile profiles either way.
  convertProfileToSrgb(
      picture,
      found == ProfileFound::found ? profile : std::vector<uint8_t>(file.begin(), file.end()),
      (data[0] & 0x80) != 0);
  if (turnPicture(picture, turnForOrientation(orientation)) != ReadError::none) std::abort();
  if (picture.pixels.size() != 18 || uint64_t{picture.width} * picture.height != 6) std::abort();
  return 0;
}
