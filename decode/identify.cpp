// Picture kind from the file's first bytes, walking the table of formats (picture_formats.h):
// first every signature in the table's order, the first one that the bytes reach to the end of
// winning; then the rules of the formats without a signature.
#include "decode/identify.h"

#include <algorithm>

#include "decode/picture_formats.h"

namespace kolamo {
namespace {

bool matches(std::span<const uint8_t> head, const Signature& s) {
  if (head.size() < s.offset + s.bytes.size()) return false;
  for (size_t i = 0; i < s.bytes.size(); ++i) {
    if (head[s.offset + i] != static_cast<uint8_t>(s.bytes[i])) return false;
  }
  return true;
}

// True with the kind of the first signature that matches; false when none does or the search
// ended undecided.
bool bySignature(std::span<const uint8_t> head, PictureKind& kind) {
  for (const PictureFormat& f : pictureFormats()) {
    for (const Signature& s : f.signatures) {
      if (!matches(head, s)) continue;
      if (f.endsSignatureSearch) return false;
      kind = f.kind;
      return true;
    }
  }
  return false;
}

}  // namespace

PictureKind identifyPicture(std::span<const uint8_t> head, TextView path,
                            std::span<const uint8_t> tail, bool moreFormats) {
  head = head.first(std::min(head.size(), kIdentifyHeadBytes));
  PictureKind kind = PictureKind::unknown;
  if (bySignature(head, kind)) return kind;
  for (const PictureFormat& f : pictureFormats()) {
    if (f.recognise == nullptr || (f.onlyWithMoreFormats && !moreFormats)) continue;
    if (f.recognise(head, path, tail)) return f.kind;
  }
  return PictureKind::unknown;
}

}  // namespace kolamo
