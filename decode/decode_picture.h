// Picture files to RGB pixels: identification by contents, then the reader for the kind.
#pragma once

#include <cstdint>

#include "decode/decoded_picture.h"
#include "decode/gif_decoder.h"
#include "decode/read_error.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace kolamo {

// What the decoders keep from one call to the next.
struct DecoderState {
  GifDecoderState gif;                       // the GIF colour table survives between files
  ReadError lastKitError = ReadError::none;  // outcome of the last read; none for GIF too
  uint32_t lastWidth = 0;  // size reported by the last reader, kept when a reader fails early
  uint32_t lastHeight = 0;
};

// What the photo keywords ask of every picture after its reader.
struct PhotoOptions {
  bool autorotate = false;    // the orientation tag's turn is applied
  bool colourManage = false;  // an embedded colour profile is converted to sRGB
  bool moreFormats = false;   // WebP, HEIF and AVIF files are identified and read
  // A broken profile makes the read fail instead of printing its warning: a decode on a worker
  // leaves such a picture to the loop, which prints the warning in its order.
  bool failOnWarning = false;
};

struct DecodeContext {
  Platform& platform;
  Console& console;
  DecoderState& state;
  bool pinkAlpha = false;
  PhotoOptions photo{};
};

enum class DecodeOutcome {
  read,          // `picture` holds the result; its pixels may still be empty (a failed read)
  cannotOpen,    // "Can't open image file.\n" was printed
  unidentified,  // "Unable to indentify file (corrupt?)\n-> %s <-\n" was printed
};

// Decodes the file at `path` into `picture` and prints its own failure messages: cannotOpen or
// unidentified when nothing could be read, otherwise read, with no pixels when the reader failed.
DecodeOutcome decodePicture(DecodeContext& ctx, TextView path, DecodedPicture& picture);

// The rows of a picture being decoded, in order from the top.
class PictureRows {
 public:
  virtual ~PictureRows() = default;
  // The next `count` rows of width * 3 bytes; false when the picture fails to decode.
  virtual bool read(uint8_t* const* rows, uint32_t count) = 0;
};

// A caller that takes a picture's rows as they are decoded and never needs the whole picture.
class RowTaker {
 public:
  virtual ~RowTaker() = default;
  // Whether a width x height picture is taken row by row; false: it is decoded whole.
  virtual bool wants(uint32_t width, uint32_t height) = 0;
  // Reads every row of the picture from `rows`; false when a read failed or, before any read,
  // when the taker cannot go on (the picture is then decoded whole).
  virtual bool take(PictureRows& rows) = 0;
};

// decodePicture, but a picture that `taker` wants is handed to it row by row: `picture` then
// gets its kind and size and no pixels, and `streamed` is true. It prints, fails and reports
// (lastKitError, the size) as decodePicture does. Read row by row: JPEG files, when no photo
// keyword needs the whole picture.
DecodeOutcome decodePictureRows(DecodeContext& ctx, TextView path, RowTaker& taker,
                                DecodedPicture& picture, bool& streamed);

// The whole file into `bytes`; false when it is larger than kMaxPictureFileBytes or the memory
// cannot be had.
bool readPictureFile(InputFile& file, Buffer& bytes);

// decodePicture after the file was read: identification and the reader for the kind, over the
// whole file's bytes (the path only serves the TGA name rule and the message).
DecodeOutcome decodePictureBytes(std::span<const uint8_t> bytes, TextView path, bool pinkAlpha,
                                 DecoderState& state, Console& console, DecodedPicture& picture,
                                 const PhotoOptions& photo = {});

struct Dimensions {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Width and height from the file's header without decoding pixels; 0 x 0 when the file cannot
// be opened, is not a supported kind, or its header cannot be read. With autorotate, the size the
// picture has once its orientation tag is applied, when the bytes read for the header hold it;
// with moreFormats, the kinds it adds are supported.
Dimensions probeDimensions(Platform& platform, TextView path, const PhotoOptions& photo = {});

// The header query of probeDimensions over bytes already read: `head` is the start of the file
// (all of it for TIFF), `tail` its last bytes. 0 x 0 when no supported kind matches or the header
// cannot be read.
Dimensions dimensionsFromBytes(std::span<const uint8_t> head, TextView path,
                               std::span<const uint8_t> tail, const PhotoOptions& photo = {});

}  // namespace kolamo
