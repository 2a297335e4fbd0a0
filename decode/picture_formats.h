// The picture formats, one entry each: how a file of the format is recognised, the reader that
// turns it into pixels and the query that reads its size from the header. Identification, the
// decode and the size probe walk this one table; adding a format is one entry here and one reader
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "decode/decode_picture.h"
#include "decode/decoded_picture.h"
#include "decode/read_error.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace kolamo {

// Bytes at a fixed offset of the file's start.
struct Signature {
  size_t offset;
  std::string_view bytes;
};

// What a reader is handed: the whole file and what the decoders keep between files.
struct ReaderCall {
  std::span<const uint8_t> bytes;
  bool pinkAlpha;
  DecoderState& state;
  Console& console;
  DecodedPicture& picture;
  ReadError& error;
};

// Where a format's header query finds the size.
enum class SizeAt {
  start,      // in the file's first kProbeHeadBytes
  anywhere,   // mostly at the start, else further on: the whole file is read when the start fails
  wholeFile,  // only the whole file will do (TIFF: directories may sit anywhere)
};

struct PictureFormat {
  // unknown for a format recognised but not read, so that its files end as unidentified instead
  // of falling through to the TGA name rule.
  PictureKind kind;
  // Tried in table order, the first that the file's start reaches to the end of wins.
  std::span<const Signature> signatures = {};
  // Tried after every signature, in table order: for the formats without a fixed signature.
  bool (*recognise)(std::span<const uint8_t> head, TextView path,
                    std::span<const uint8_t> tail) = nullptr;
  bool onlyWithMoreFormats = false;  // identified and read only under moreformats
  // The format's signatures end the search for signatures, without a kind (TGA files often
  // begin with two zero bytes).
  bool endsSignatureSearch = false;
  // False when no pixels were delivered; `call.error` then says why (0 for GIF).
  bool (*read)(const ReaderCall& call) = nullptr;
  // False when the header cannot be read (`out` is then unchanged).
  bool (*dimensions)(std::span<const uint8_t> bytes, Dimensions& out) = nullptr;
  SizeAt sizeAt = SizeAt::start;
};

// Every format, in the order identification tries them.
std::span<const PictureFormat> pictureFormats();

// The entry that reads `kind`; nullptr for PictureKind::unknown.
const PictureFormat* formatOf(PictureKind kind);

// Identification looks at no more than this many leading bytes.
constexpr size_t kIdentifyHeadBytes = 44;
// The TGA 2.0 footer: the file's last bytes.
constexpr size_t kTailBytes = 18;
// The size probe reads this much of the start of a file: far beyond every header we query,
// except TIFF (directories may sit anywhere) and JPEG files with long metadata segments.
constexpr size_t kProbeHeadBytes = size_t{64} * 1024;

// The start and the last bytes of a file: enough to identify it and, mostly, to read its size.
struct FileEnds {
  std::vector<uint8_t> head;  // the first kProbeHeadBytes, or all of a smaller file
  uint8_t tailBytes[kTailBytes] = {};
  size_t tailSize = 0;

  std::span<const uint8_t> tail() const { return {tailBytes, tailSize}; }
};

// Reads the ends of `file`; what cannot be read is left empty.
FileEnds readFileEnds(InputFile& file);

}  // namespace kolamo
