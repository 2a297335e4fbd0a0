// One picture file to RGB pixels: the whole file is read, identified by its contents and handed
// to the reader for its kind. The size a reader reports is kept across calls, because a reader
// that fails before it knows the size leaves the previous picture's values.
#include "decode/decode_picture.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "decode/identify.h"
#include "decode/jpeg_reader.h"
#include "decode/photo_adjust.h"
#include "decode/photo_metadata.h"
#include "decode/picture_buffer.h"
#include "decode/picture_formats.h"
#include "decode/read_error.h"
#include "decode/tiff_reader.h"
#include "platform/buffer.h"

namespace kolamo {
namespace {

// Empties the picture but keeps its buffer: a caller that decodes into the same picture again
// does not pay for fresh memory.
void resetPicture(DecodedPicture& picture) {
  picture.pixels.reset();
  picture.width = 0;
  picture.height = 0;
  picture.kind = PictureKind::unknown;
}

std::span<const uint8_t> tailOf(std::span<const uint8_t> bytes) {
  return bytes.last(std::min(bytes.size(), kTailBytes));
}

bool runReader(PictureKind kind, std::span<const uint8_t> bytes, bool pinkAlpha,
               DecoderState& state, Console& console, DecodedPicture& picture, ReadError& error) {
  error = ReadError::none;
  const PictureFormat* format = formatOf(kind);
  if (format == nullptr || format->read == nullptr) {
    error = ReadError::unsupported;
    return false;
  }
  return format->read({bytes, pinkAlpha, state, console, picture, error});
}

// The kind's header query; false when it cannot read the header (`out` is then unchanged).
bool queryDimensions(PictureKind kind, std::span<const uint8_t> bytes, Dimensions& out) {
  const PictureFormat* format = formatOf(kind);
  return format != nullptr && format->dimensions != nullptr && format->dimensions(bytes, out);
}

// The orientation tag's turn; the TIFF reader has put rows and columns in order already.
PixelTurn photoTurn(std::span<const uint8_t> bytes, PictureKind kind) {
  const uint16_t orientation = photoOrientation(bytes, kind);
  return turnForOrientation(orientation,
                            kind == PictureKind::tiff ? tiffReaderFlips(orientation) : PixelTurn{});
}

// The photo keywords' steps on a picture the reader delivered: the colour profile, then the turn.
// False (with `error`) when the picture must fail.
bool adjustPhoto(std::span<const uint8_t> bytes, TextView path, bool pinkAlpha,
                 const PhotoOptions& photo, Console& console, DecodedPicture& picture,
                 ReadError& error) {
  if (photo.colourManage) {
    std::vector<uint8_t> profile;
    const ProfileFound found = embeddedColourProfile(bytes, picture.kind, profile);
    const bool broken =
        found == ProfileFound::broken ||
        (found == ProfileFound::found &&
         convertProfileToSrgb(picture, profile, pinkAlpha) == ProfileOutcome::broken);
    if (broken && photo.failOnWarning) {
      error = ReadError::corrupt;
      return false;
    }
    if (broken) console.print(u"Warning - broken colour profile ignored: %s\n", {path});
  }
  if (photo.autorotate) {
    error = turnPicture(picture, photoTurn(bytes, picture.kind));
    if (error != ReadError::none) return false;
  }
  return true;
}

// What every identified picture leaves for the next call and for the caller's message.
void recordOutcome(DecoderState& state, const DecodedPicture& picture, ReadError error) {
  // The GIF decoder is ours, not a library read: its failures report 0.
  if (picture.kind == PictureKind::gif || picture.hasPixels()) error = ReadError::none;
  state.lastKitError = error;
  state.lastWidth = picture.width;
  state.lastHeight = picture.height;
}

// A file too large to be read whole is still identified, and then fails like a reader that
// refused the size after reading the header.
DecodeOutcome refuseWholeRead(DecodeContext& ctx, InputFile& file, TextView path,
                              DecodedPicture& picture) {
  const FileEnds ends = readFileEnds(file);
  picture.kind = identifyPicture(ends.head, path, ends.tail(), ctx.photo.moreFormats);
  if (picture.kind == PictureKind::unknown) {
    ctx.console.print(u"Unable to indentify file (corrupt?)\n-> %s <-\n", {path});
    return DecodeOutcome::unidentified;
  }
  Dimensions size{ctx.state.lastWidth, ctx.state.lastHeight};
  queryDimensions(picture.kind, ends.head, size);
  picture.width = size.width;
  picture.height = size.height;
  recordOutcome(ctx.state, picture, ReadError::tooLarge);
  return DecodeOutcome::read;
}

// The header's size as the picture stands once turned: width and height swap for the tags that
// transpose, read from the same bytes as the header.
Dimensions turnedSize(Dimensions size, std::span<const uint8_t> bytes, PictureKind kind) {
  if (photoTurn(bytes, kind).transpose) std::swap(size.width, size.height);
  return size;
}

class JpegPictureRows : public PictureRows {
 public:
  explicit JpegPictureRows(JpegRowReader& reader) : reader_(reader) {}
  bool read(uint8_t* const* rows, uint32_t count) override {
    failed_ = failed_ || !reader_.readRows(rows, count);
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  JpegRowReader& reader_;
  bool failed_ = false;
};

// A JPEG's rows to the taker, ending as readJpeg would: false when the taker did not take them
// and the picture is to be decoded whole; true with `error` set when the picture failed.
bool streamJpeg(std::span<const uint8_t> bytes, RowTaker& taker, DecodedPicture& picture,
                ReadError& error) {
  JpegRowReader reader(bytes);
  // The size decides before anything is decoded: a progressive file is decoded whole by the
  // start of decompression.
  if (reader.readHeader() && !taker.wants(reader.width(), reader.height())) return false;
  const bool started = reader.start();
  if (reader.sizeKnown()) {
    picture.width = reader.width();
    picture.height = reader.height();
  }
  JpegPictureRows rows(reader);
  if (started && !taker.take(rows) && !rows.failed()) return false;
  if (!started || rows.failed() || !reader.finish()) {
    error = reader.error() == ReadError::none ? ReadError::corrupt : reader.error();
  }
  return true;
}

// Opens the file and reads all of it into `bytes`, with the picture reset; the outcome when
// either fails (said as the decode says it), nothing when the bytes are there.
std::optional<DecodeOutcome> openAndRead(DecodeContext& ctx, TextView path, DecodedPicture& picture,
                                         Buffer& bytes) {
  resetPicture(picture);
  const std::unique_ptr<InputFile> file = ctx.platform.openInput(path);
  if (!file) {
    ctx.console.print(u"Can't open image file.\n");
    return DecodeOutcome::cannotOpen;
  }
  if (!readPictureFile(*file, bytes)) return refuseWholeRead(ctx, *file, path, picture);
  return std::nullopt;
}

}  // namespace

DecodeOutcome decodePictureRows(DecodeContext& ctx, TextView path, RowTaker& taker,
                                DecodedPicture& picture, bool& streamed) {
  streamed = false;
  Buffer bytes;
  if (const std::optional<DecodeOutcome> failed = openAndRead(ctx, path, picture, bytes)) {
    return *failed;
  }
  const auto whole = [&] {
    return decodePictureBytes(bytes, path, ctx.pinkAlpha, ctx.state, ctx.console, picture,
                              ctx.photo);
  };
  // The photo keywords turn and convert the whole picture.
  if (ctx.photo.autorotate || ctx.photo.colourManage) return whole();
  if (identifyPicture(bytes, path, tailOf(bytes), ctx.photo.moreFormats) != PictureKind::jpeg) {
    return whole();
  }
  picture.kind = PictureKind::jpeg;
  picture.width = ctx.state.lastWidth;
  picture.height = ctx.state.lastHeight;
  ReadError error = ReadError::none;
  if (!streamJpeg(bytes, taker, picture, error)) return whole();
  streamed = error == ReadError::none;
  recordOutcome(ctx.state, picture, error);
  return DecodeOutcome::read;
}

bool readPictureFile(InputFile& file, Buffer& bytes) {
  const uint64_t size = file.size();
  if (size > kMaxPictureFileBytes) return false;
  // Not zeroed first: the read writes all of it.
  bytes = allocateBuffer(static_cast<size_t>(size), BufferStart::unwritten);
  if (!bytes) return false;
  bytes.shrink(file.readAt(0, bytes));
  return true;
}

DecodeOutcome decodePicture(DecodeContext& ctx, TextView path, DecodedPicture& picture) {
  Buffer bytes;
  if (const std::optional<DecodeOutcome> failed = openAndRead(ctx, path, picture, bytes)) {
    return *failed;
  }
  return decodePictureBytes(bytes, path, ctx.pinkAlpha, ctx.state, ctx.console, picture, ctx.photo);
}

DecodeOutcome decodePictureBytes(std::span<const uint8_t> bytes, TextView path, bool pinkAlpha,
                                 DecoderState& state, Console& console, DecodedPicture& picture,
                                 const PhotoOptions& photo) {
  resetPicture(picture);
  picture.kind = identifyPicture(bytes, path, tailOf(bytes), photo.moreFormats);
  if (picture.kind == PictureKind::unknown) {
    console.print(u"Unable to indentify file (corrupt?)\n-> %s <-\n", {path});
    return DecodeOutcome::unidentified;
  }
  picture.width = state.lastWidth;
  picture.height = state.lastHeight;
  ReadError error = ReadError::none;
  bool ok = runReader(picture.kind, bytes, pinkAlpha, state, console, picture, error);
  ok = ok && picture.holdsExactPixels();
  if (ok) ok = adjustPhoto(bytes, path, pinkAlpha, photo, console, picture, error);
  if (!ok) {
    picture.pixels.reset();
    if (error == ReadError::none) error = ReadError::corrupt;
  }
  recordOutcome(state, picture, error);
  return DecodeOutcome::read;
}

Dimensions dimensionsFromBytes(std::span<const uint8_t> head, TextView path,
                               std::span<const uint8_t> tail, const PhotoOptions& photo) {
  Dimensions size;
  const PictureKind kind = identifyPicture(head, path, tail, photo.moreFormats);
  if (!queryDimensions(kind, head, size)) return {};
  return photo.autorotate ? turnedSize(size, head, kind) : size;
}

Dimensions probeDimensions(Platform& platform, TextView path, const PhotoOptions& photo) {
  const bool turned = photo.autorotate;
  const std::unique_ptr<InputFile> file = platform.openInput(path);
  if (!file) return {};
  const FileEnds ends = readFileEnds(*file);
  const PictureKind kind = identifyPicture(ends.head, path, ends.tail(), photo.moreFormats);
  const bool wholeFile = ends.head.size() == file->size();
  const PictureFormat* format = formatOf(kind);
  const SizeAt sizeAt = format != nullptr ? format->sizeAt : SizeAt::start;
  Dimensions size;
  const bool needsAll = sizeAt == SizeAt::wholeFile && !wholeFile;
  if (!needsAll && queryDimensions(kind, ends.head, size)) {
    return turned ? turnedSize(size, ends.head, kind) : size;
  }
  // The formats whose size may lie beyond the first bytes: the whole file is read for them.
  if (wholeFile || sizeAt == SizeAt::start) return {};
  Buffer all;
  if (!readPictureFile(*file, all) || !queryDimensions(kind, all, size)) return {};
  return turned ? turnedSize(size, all, kind) : size;
}

}  // namespace kolamo
