// The table of picture formats. The order of the signatures matters where they overlap: PAX is
// tested right after BMP, and TGA's two zero bytes come last so that every more specific
// signature beginning with zeros (JPEG 2000) is tried first. Formats we do not read are still
// recognised so that they end as unknown instead of falling through to the name-based TGA rule.
#include "decode/picture_formats.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "decode/format_readers.h"
#include "decode/gif_decoder.h"
#include "decode/jpeg_reader.h"
#include "decode/more_formats.h"
#include "decode/png_reader.h"
#include "decode/tiff_reader.h"

namespace kolamo {
namespace {

using namespace std::string_view_literals;

bool bytesAre(std::span<const uint8_t> head, size_t offset, std::string_view text) {
  if (head.size() < offset + text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (head[offset + i] != static_cast<uint8_t>(text[i])) return false;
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

// TGA has no signature of its own: the name, or the TGA 2.0 footer that begins the file's last
// 18 bytes.
bool isTga(std::span<const uint8_t>, TextView path, std::span<const uint8_t> tail) {
  return hasTgaEnding(path) ||
         (tail.size() >= kTailBytes && bytesAre(tail.last(kTailBytes), 0, "TRUEVISION-XFILE."));
}

bool isWebp(std::span<const uint8_t> head, TextView, std::span<const uint8_t>) {
  return bytesAre(head, 0, "RIFF") && bytesAre(head, 8, "WEBP");
}

// The ISO media file's "ftyp" box names one of `brands` as its major or a compatible brand (as
// far as the bytes looked at reach).
bool hasBrand(std::span<const uint8_t> head, std::initializer_list<std::string_view> brands) {
  if (!bytesAre(head, 4, "ftyp") || head.size() < 12) return false;
  const size_t box =
      (size_t{head[0]} << 24) | (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
  const size_t end = std::min(head.size(), box);
  for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {  // minor version skipped
    for (std::string_view brand : brands) {
      if (bytesAre(head, at, brand)) return true;
    }
  }
  return false;
}

// AVIF files list the generic HEIF brand too: AVIF stands before HEIF in the table.
bool isAvif(std::span<const uint8_t> head, TextView, std::span<const uint8_t>) {
  return hasBrand(head, {"avif", "avis"});
}
bool isHeif(std::span<const uint8_t> head, TextView, std::span<const uint8_t>) {
  return hasBrand(head, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}

// The logical screen size, which is what the decoder delivers.
bool gifDimensions(std::span<const uint8_t> bytes, Dimensions& out) {
  if (bytes.size() < 10) return false;
  out.width = bytes[6] | (bytes[7] << 8);
  out.height = bytes[8] | (bytes[9] << 8);
  return true;
}

bool runBmp(const ReaderCall& c) { return readBmp(c.bytes, c.picture, c.error, c.pinkAlpha); }
bool runGif(const ReaderCall& c) {
  return decodeGif(c.bytes, c.state.gif, c.console, c.picture.pixels, c.picture.width,
                   c.picture.height, c.pinkAlpha);
}
bool runJpeg(const ReaderCall& c) { return readJpeg(c.bytes, c.picture, c.error); }
bool runPng(const ReaderCall& c) { return readPng(c.bytes, c.pinkAlpha, c.picture, c.error); }
bool runPcx(const ReaderCall& c) { return readPcx(c.bytes, c.picture, c.error); }
bool runTiff(const ReaderCall& c) {
  return readTiff(c.bytes, c.picture, c.error, kTiffPiecePixels, c.pinkAlpha);
}
bool runPsd(const ReaderCall& c) { return readPsd(c.bytes, c.picture, c.error, c.pinkAlpha); }
bool runTga(const ReaderCall& c) { return readTga(c.bytes, c.picture, c.error, c.pinkAlpha); }
bool runWebp(const ReaderCall& c) { return readWebp(c.bytes, c.pinkAlpha, c.picture, c.error); }
bool runHeif(const ReaderCall& c) { return readHeif(c.bytes, c.pinkAlpha, c.picture, c.error); }
bool runAvif(const ReaderCall& c) { return readAvif(c.bytes, c.pinkAlpha, c.picture, c.error); }

constexpr std::array kBmp{Signature{0, "BM"sv}};
constexpr std::array kPax{Signature{0, "PAX"sv}};
constexpr std::array kGif{Signature{0, "GIF89a"sv}, Signature{0, "GIF87a"sv}};
constexpr std::array kJpeg{Signature{0, "\xFF\xD8\xFF"sv}};
constexpr std::array kPcx{Signature{0, "\x0A\x00"sv}, Signature{0, "\x0A\x02"sv},
                          Signature{0, "\x0A\x03"sv}, Signature{0, "\x0A\x05"sv}};
constexpr std::array kTiff{Signature{0, "MM"sv}, Signature{0, "II"sv}};
constexpr std::array kPng{Signature{0, "\x89PNG\r\n\x1A\n"sv}};
// Windows metafiles: the placeable header, then the plain header (type, size 9, version 3), and
// the enhanced metafile.
constexpr std::array kMetafile{Signature{0, "\xD7\xCD\xC6\x9A"sv},
                               Signature{0, "\x01\x00\x09\x00\x00\x03"sv},
                               Signature{0, "\x02\x00\x09\x00\x00\x03"sv}, Signature{40, " EMF"sv}};
constexpr std::array kPsd{Signature{0, "8BPS"sv}};
constexpr std::array kTla{Signature{0, "TLA"sv}};
constexpr std::array kPhotoCd{Signature{0, "PCD_OPA"sv}};
constexpr std::array kJpeg2000{Signature{0, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv},
                               Signature{0, "\xFF\x4F\xFF\x51"sv}};
constexpr std::array kCompoundFile{Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}};
constexpr std::array kPortableAnymap{Signature{0, "P1"sv}, Signature{0, "P2"sv},
                                     Signature{0, "P3"sv}, Signature{0, "P4"sv},
                                     Signature{0, "P5"sv}, Signature{0, "P6"sv}};
constexpr std::array kTgaZeros{Signature{0, "\x00\x00"sv}};

constexpr PictureKind kOther = PictureKind::unknown;

constexpr std::array kFormats{
    PictureFormat{
        .kind = PictureKind::bmp, .signatures = kBmp, .read = runBmp, .dimensions = bmpDimensions},
    PictureFormat{.kind = kOther, .signatures = kPax},
    PictureFormat{
        .kind = PictureKind::gif, .signatures = kGif, .read = runGif, .dimensions = gifDimensions},
    PictureFormat{.kind = PictureKind::jpeg,
                  .signatures = kJpeg,
                  .read = runJpeg,
                  .dimensions = jpegDimensions,
                  .sizeAt = SizeAt::anywhere},
    PictureFormat{
        .kind = PictureKind::pcx, .signatures = kPcx, .read = runPcx, .dimensions = pcxDimensions},
    PictureFormat{.kind = PictureKind::tiff,
                  .signatures = kTiff,
                  .read = runTiff,
                  .dimensions = tiffDimensions,
                  .sizeAt = SizeAt::wholeFile},
    PictureFormat{
        .kind = PictureKind::png, .signatures = kPng, .read = runPng, .dimensions = pngDimensions},
    PictureFormat{.kind = kOther, .signatures = kMetafile},
    PictureFormat{
        .kind = PictureKind::psd, .signatures = kPsd, .read = runPsd, .dimensions = psdDimensions},
    PictureFormat{.kind = kOther, .signatures = kTla},
    PictureFormat{.kind = kOther, .signatures = kPhotoCd},
    PictureFormat{.kind = kOther, .signatures = kJpeg2000},
    PictureFormat{.kind = kOther, .signatures = kCompoundFile},
    PictureFormat{.kind = kOther, .signatures = kPortableAnymap},
    PictureFormat{.kind = PictureKind::webp,
                  .recognise = isWebp,
                  .onlyWithMoreFormats = true,
                  .read = runWebp,
                  .dimensions = webpDimensions},
    PictureFormat{.kind = PictureKind::avif,
                  .recognise = isAvif,
                  .onlyWithMoreFormats = true,
                  .read = runAvif,
                  .dimensions = avifDimensions,
                  .sizeAt = SizeAt::anywhere},
    PictureFormat{.kind = PictureKind::heif,
                  .recognise = isHeif,
                  .onlyWithMoreFormats = true,
                  .read = runHeif,
                  .dimensions = heifDimensions,
                  .sizeAt = SizeAt::anywhere},
    // Last: its two zero bytes end the signatures, and its name rule comes after every other.
    PictureFormat{.kind = PictureKind::tga,
                  .signatures = kTgaZeros,
                  .recognise = isTga,
                  .endsSignatureSearch = true,
                  .read = runTga,
                  .dimensions = tgaDimensions},
};

}  // namespace

std::span<const PictureFormat> pictureFormats() { return kFormats; }

const PictureFormat* formatOf(PictureKind kind) {
  if (kind == PictureKind::unknown) return nullptr;
  for (const PictureFormat& f : kFormats) {
    if (f.kind == kind) return &f;
  }
  return nullptr;
}

FileEnds readFileEnds(InputFile& file) {
  FileEnds ends;
  const uint64_t size = file.size();
  ends.head.resize(static_cast<size_t>(std::min<uint64_t>(size, kProbeHeadBytes)));
  ends.head.resize(file.readAt(0, ends.head));
  if (size >= kTailBytes) ends.tailSize = file.readAt(size - kTailBytes, ends.tailBytes);
  return ends;
}

}  // namespace kolamo
