// One picture file to RGB pixels: the whole file is read, identified by its contents and handed
// to the reader for its kind. The size a reader reports is kept across calls, because a reader
// that fails before it knows the size leaves the previous picture's values.
#include "decode/decode_picture.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "decode/format_readers.h"
#include "decode/jpeg_reader.h"
#include "decode/png_reader.h"
#include "decode/read_error.h"
#include "decode/tiff_reader.h"

namespace kolamo {
namespace {

// Empties the picture but keeps its buffer: a caller that decodes into the same picture again
// does not pay for fresh memory (first-touch page faults cost as much as a fast JPEG decode).
void resetPicture(DecodedPicture& picture) {
  picture.pixels.clear();
  picture.width = 0;
  picture.height = 0;
  picture.kind = PictureKind::unknown;
}

// Identification looks at the TGA 2.0 footer in the file's last 18 bytes.
constexpr size_t kTailBytes = 18;
// The size probe reads this much of the start of a file: far beyond every header we query,
// except TIFF (directories may sit anywhere) and JPEG files with long metadata segments.
constexpr size_t kProbeHeadBytes = 64 * 1024;

std::span<const uint8_t> tailOf(std::span<const uint8_t> bytes) {
  return bytes.last(std::min(bytes.size(), kTailBytes));
}

bool runReader(PictureKind kind, std::span<const uint8_t> bytes, bool pinkAlpha,
               DecoderState& state, Console& console, DecodedPicture& picture, int32_t& error) {
  error = ReadError::none;
  switch (kind) {
    case PictureKind::bmp:
      return readBmp(bytes, picture, error);
    case PictureKind::gif:
      return decodeGif(bytes, state.gif, console, picture.pixels, picture.width, picture.height);
    case PictureKind::jpeg:
      return readJpeg(bytes, picture, error);
    case PictureKind::png:
      return readPng(bytes, pinkAlpha, picture, error);
    case PictureKind::pcx:
      return readPcx(bytes, picture, error);
    case PictureKind::tiff:
      return readTiff(bytes, picture, error);
    case PictureKind::psd:
      return readPsd(bytes, picture, error);
    case PictureKind::tga:
      return readTga(bytes, picture, error);
    case PictureKind::unknown:
      break;
  }
  error = ReadError::unsupported;
  return false;
}

// The kind's header query; false when it cannot read the header.
bool queryDimensions(PictureKind kind, std::span<const uint8_t> bytes, Dimensions& out) {
  switch (kind) {
    case PictureKind::bmp:
      return bmpDimensions(bytes, out);
    case PictureKind::gif:
      // The logical screen size, which is what the decoder delivers.
      if (bytes.size() < 10) return false;
      out.width = bytes[6] | (bytes[7] << 8);
      out.height = bytes[8] | (bytes[9] << 8);
      return true;
    case PictureKind::jpeg:
      return jpegDimensions(bytes, out);
    case PictureKind::png:
      return pngDimensions(bytes, out);
    case PictureKind::pcx:
      return pcxDimensions(bytes, out);
    case PictureKind::tiff:
      return tiffDimensions(bytes, out);
    case PictureKind::psd:
      return psdDimensions(bytes, out);
    case PictureKind::tga:
      return tgaDimensions(bytes, out);
    case PictureKind::unknown:
      break;
  }
  return false;
}

// The whole file through `file`; nullopt when it is too large or cannot be read.
std::optional<std::vector<uint8_t>> readAll(InputFile& file) {
  const uint64_t size = file.size();
  if (size > kMaxPictureFileBytes) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (file.readAt(0, bytes) != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace

DecodeOutcome decodePicture(DecodeContext& ctx, TextView path, DecodedPicture& picture) {
  resetPicture(picture);
  const std::optional<std::vector<uint8_t>> bytes =
      ctx.platform.readWholeFile(path, kMaxPictureFileBytes);
  if (!bytes) {
    ctx.console.print(u"Can't open image file.\n");
    return DecodeOutcome::cannotOpen;
  }
  return decodePictureBytes(*bytes, path, ctx.pinkAlpha, ctx.state, ctx.console, picture);
}

DecodeOutcome decodePictureBytes(std::span<const uint8_t> bytes, TextView path, bool pinkAlpha,
                                 DecoderState& state, Console& console, DecodedPicture& picture) {
  resetPicture(picture);
  picture.kind = identifyPicture(bytes, path, tailOf(bytes));
  if (picture.kind == PictureKind::unknown) {
    console.print(u"Unable to indentify file (corrupt?)\n-> %s <-\n", {path});
    return DecodeOutcome::unidentified;
  }
  picture.width = state.lastWidth;
  picture.height = state.lastHeight;
  int32_t error = ReadError::none;
  const bool ok = runReader(picture.kind, bytes, pinkAlpha, state, console, picture, error);
  const uint64_t expected = uint64_t{picture.width} * picture.height * 3;
  if (!ok || expected == 0 || picture.pixels.size() != expected) {
    picture.pixels.clear();
    if (error == ReadError::none) error = ReadError::corrupt;
  }
  // The GIF decoder is ours, not a library read: its failures report 0.
  if (picture.kind == PictureKind::gif || picture.hasPixels()) error = ReadError::none;
  state.lastKitError = error;
  state.lastWidth = picture.width;
  state.lastHeight = picture.height;
  return DecodeOutcome::read;
}

Dimensions dimensionsFromBytes(std::span<const uint8_t> head, TextView path,
                               std::span<const uint8_t> tail) {
  Dimensions size;
  if (!queryDimensions(identifyPicture(head, path, tail), head, size)) return {};
  return size;
}

Dimensions probeDimensions(Platform& platform, TextView path) {
  const std::unique_ptr<InputFile> file = platform.openInput(path);
  if (!file) return {};
  const uint64_t fileSize = file->size();
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(fileSize, kProbeHeadBytes)));
  head.resize(file->readAt(0, head));
  uint8_t tail[kTailBytes] = {};
  size_t tailSize = 0;
  if (fileSize >= kTailBytes) tailSize = file->readAt(fileSize - kTailBytes, tail);
  const PictureKind kind = identifyPicture(head, path, std::span(tail, tailSize));
  const bool wholeFile = head.size() == fileSize;
  Dimensions size;
  const bool needsAll = kind == PictureKind::tiff && !wholeFile;
  if (!needsAll && queryDimensions(kind, head, size)) return size;
  if (wholeFile || (kind != PictureKind::tiff && kind != PictureKind::jpeg)) return {};
  const std::optional<std::vector<uint8_t>> all = readAll(*file);
  if (!all || !queryDimensions(kind, *all, size)) return {};
  return size;
}

}  // namespace kolamo
