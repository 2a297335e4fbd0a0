// Picture kind from the file's first bytes. The signatures are tried in a fixed order and the
// first one that the bytes reach to the end of wins; formats we do not read are still recognised
// so that they end as unknown instead of falling through to the name-based TGA rule.
#include "decode/identify.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kolamo {
namespace {

// Identification looks at no more than this many leading bytes.
constexpr size_t kHeadBytes = 44;

enum class Match { supported, unsupported, twoZeroBytes };

struct Signature {
  size_t offset;
  std::string_view bytes;
  PictureKind kind;  // unknown for the formats we recognise but do not read
  Match match = Match::supported;
};

using namespace std::string_view_literals;

constexpr PictureKind kOther = PictureKind::unknown;

// The order matters where signatures overlap: PAX is tested right after BMP, and the
// two-zero-byte entry comes last so that every more specific signature beginning with zeros
// (JPEG 2000) is tried first.
constexpr std::array kSignatures{
    Signature{0, "BM"sv, PictureKind::bmp},
    Signature{0, "PAX"sv, kOther, Match::unsupported},
    Signature{0, "GIF89a"sv, PictureKind::gif},
    Signature{0, "GIF87a"sv, PictureKind::gif},
    Signature{0, "\xFF\xD8\xFF"sv, PictureKind::jpeg},
    Signature{0, "\x0A\x00"sv, PictureKind::pcx},
    Signature{0, "\x0A\x02"sv, PictureKind::pcx},
    Signature{0, "\x0A\x03"sv, PictureKind::pcx},
    Signature{0, "\x0A\x05"sv, PictureKind::pcx},
    Signature{0, "MM"sv, PictureKind::tiff},
    Signature{0, "II"sv, PictureKind::tiff},
    Signature{0, "\x89PNG\r\n\x1A\n"sv, PictureKind::png},
    // Windows metafiles: the placeable header, then the plain header (type, size 9, version 3).
    Signature{0, "\xD7\xCD\xC6\x9A"sv, kOther, Match::unsupported},
    Signature{0, "\x01\x00\x09\x00\x00\x03"sv, kOther, Match::unsupported},
    Signature{0, "\x02\x00\x09\x00\x00\x03"sv, kOther, Match::unsupported},
    Signature{40, " EMF"sv, kOther, Match::unsupported},
    Signature{0, "8BPS"sv, PictureKind::psd},
    Signature{0, "TLA"sv, kOther, Match::unsupported},
    Signature{0, "PCD_OPA"sv, kOther, Match::unsupported},
    Signature{0, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv, kOther, Match::unsupported},
    Signature{0, "\xFF\x4F\xFF\x51"sv, kOther, Match::unsupported},
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, kOther, Match::unsupported},
    Signature{0, "P1"sv, kOther, Match::unsupported},
    Signature{0, "P2"sv, kOther, Match::unsupported},
    Signature{0, "P3"sv, kOther, Match::unsupported},
    Signature{0, "P4"sv, kOther, Match::unsupported},
    Signature{0, "P5"sv, kOther, Match::unsupported},
    Signature{0, "P6"sv, kOther, Match::unsupported},
    Signature{0, "\x00\x00"sv, kOther, Match::twoZeroBytes},
};

bool matches(std::span<const uint8_t> head, const Signature& s) {
  if (head.size() < s.offset + s.bytes.size()) return false;
  for (size_t i = 0; i < s.bytes.size(); ++i) {
    if (head[s.offset + i] != static_cast<uint8_t>(s.bytes[i])) return false;
  }
  return true;
}

// The part of the path from its last dot is ".tga", in any case.
bool hasTgaEnding(TextView path) {
  const size_t dot = path.rfind(u'.');
  if (dot == TextView::npos || path.size() - dot != 4) return false;
  return foldAscii(path[dot + 1]) == u't' && foldAscii(path[dot + 2]) == u'g' &&
         foldAscii(path[dot + 3]) == u'a';
}

// The TGA 2.0 footer: the last 18 bytes of the file begin with the signature text.
bool hasTgaFooter(std::span<const uint8_t> tail) {
  constexpr std::string_view kFooter = "TRUEVISION-XFILE.";
  if (tail.size() < 18) return false;
  const auto footer = tail.last(18);
  for (size_t i = 0; i < kFooter.size(); ++i) {
    if (footer[i] != static_cast<uint8_t>(kFooter[i])) return false;
  }
  return true;
}

bool bytesAre(std::span<const uint8_t> head, size_t offset, std::string_view text) {
  return matches(head, Signature{offset, text, kOther});
}

// The formats of moreformats: WebP's RIFF header, and the ISO media file's "ftyp" box whose
// major or compatible brands name AVIF or HEIF (as far as the bytes looked at reach; AVIF files
// list the generic HEIF brand too, so AVIF's brands are looked for first).
PictureKind identifyMoreFormats(std::span<const uint8_t> head) {
  if (bytesAre(head, 0, "RIFF") && bytesAre(head, 8, "WEBP")) return PictureKind::webp;
  if (!bytesAre(head, 4, "ftyp") || head.size() < 12) return PictureKind::unknown;
  const size_t box =
      (size_t{head[0]} << 24) | (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
  const size_t end = std::min(head.size(), box);
  auto hasBrand = [&](std::initializer_list<std::string_view> brands) {
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {  // minor version skipped
      for (std::string_view brand : brands) {
        if (bytesAre(head, at, brand)) return true;
      }
    }
    return false;
  };
  if (hasBrand({"avif", "avis"})) return PictureKind::avif;
  if (hasBrand({"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})) {
    return PictureKind::heif;
  }
  return PictureKind::unknown;
}

}  // namespace

PictureKind identifyPicture(std::span<const uint8_t> head, TextView path,
                            std::span<const uint8_t> tail, bool moreFormats) {
  head = head.first(std::min(head.size(), kHeadBytes));
  for (const Signature& s : kSignatures) {
    if (!matches(head, s)) continue;
    if (s.match == Match::twoZeroBytes) break;  // TGA files often begin this way
    return s.kind;
  }
  if (moreFormats) {
    const PictureKind kind = identifyMoreFormats(head);
    if (kind != PictureKind::unknown) return kind;
  }
  // TGA has no signature of its own.
  if (hasTgaEnding(path) || hasTgaFooter(tail)) return PictureKind::tga;
  return PictureKind::unknown;
}

}  // namespace kolamo
