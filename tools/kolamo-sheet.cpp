// kolamo-sheet: checks a sprite sheet against the pictures its map file names. Every map line's
// rectangle is cut out of the sheet, its mirroring undone, and compared with the source file as
// kolamo's own decoders read it.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decode_picture.h"
#include "decode/identify.h"
#include "platform/console.h"
#include "platform/native_platform.h"

namespace {

using kolamo::Console;
using kolamo::DecodedPicture;
using kolamo::Platform;
using kolamo::Text;
using kolamo::TextView;

// These values are the process exit status and are listed in kHelp, so the two must change
// together. --help and --version also end with kAllMatch.
enum ExitCode : int { kAllMatch = 0, kMismatch = 1, kUsageError = 2, kUnreadable = 3 };

constexpr std::u16string_view kHelp =
    u"Usage: kolamo-sheet verify SHEET MAP [pinkalpha]\n"
    u"Checks a sprite sheet made by kolamo against the picture files its map file names.\n"
    u"\n"
    u"  verify SHEET MAP [pinkalpha]  compare every map line's rectangle of SHEET (BMP or PNG)\n"
    u"                                with its picture file, mirrored back where the line's\n"
    u"                                width or height is negative; give pinkalpha when the sheet\n"
    u"                                was made with it. Relative paths in the map are taken\n"
    u"                                from the current folder, as kolamo wrote them.\n"
    u"  --help                        show this text\n"
    u"  --version                     show the version\n"
    u"\n"
    u"Lines whose size differs from the picture's own (scaled pictures) are counted and skipped.\n"
    u"Prints one line per mismatch and a summary line.\n"
    u"Exit codes: 0 every line matches, 1 a line does not, 2 usage error, 3 the sheet or the map\n"
    u"cannot be read.\n";

struct Picture {
  std::vector<uint8_t> rgb;  // rows top-down, width * 3 bytes each
  int64_t width = 0;
  int64_t height = 0;
  // Does no range check: callers must keep x below width and y below height. With width 10, pixel
  // (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
  const uint8_t* at(int64_t x, int64_t y) const { return rgb.data() + (y * width + x) * 3; }
};

// One map line: "file|x|y|w|h|origw|origh|offx|offy". The path may itself hold '|', so the eight
// numbers are taken from the right.
struct MapLine {
  // The path exactly as the map holds it, still encoded; pathCandidates turns it into text.
  std::string pathBytes;
  // A negative w or h marks a mirrored copy, and its absolute value is the size. The last four
  // numbers of the line are checked for syntax but not kept.
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// Accepts a whole field or nothing: from_chars stops at the first character it cannot use, so
// "12a" is caught by ptr != end, and a value beyond 32 bits by ec. A leading minus is allowed, a
// plus or a space is not.
std::optional<int32_t> parseNumber(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<MapLine> parseMapLine(std::string_view line) {
  int32_t numbers[8];
  // Each round takes the text after the last bar and cuts it off, filling the array from the back.
  // "a|b.png|0|0|8|8|8|8|0|0" gives up eight numbers and leaves "a|b.png" as the path.
  for (int i = 7; i >= 0; --i) {
    const size_t bar = line.rfind('|');
    if (bar == std::string_view::npos) return std::nullopt;
    const std::optional<int32_t> n = parseNumber(line.substr(bar + 1));
    if (!n) return std::nullopt;
    numbers[i] = *n;
    line = line.substr(0, bar);
  }
  return MapLine{std::string(line), numbers[0], numbers[1], numbers[2], numbers[3]};
}

// The map writes a character up to U+00FF as one byte and others as "&#xHHHH;", but on POSIX also
// the raw bytes of a name that is not UTF-8. The readings are tried in turn: Latin-1 characters
// first, then the bytes as the OS would give them.
std::vector<Text> pathCandidates(const std::string& bytes) {
  Text latin;
  std::string os;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The limits allow one to eight hex digits, which always fit 32 bits. A reference that is
    // malformed or above 0x10FFFF falls through, and its '&' is copied as an ordinary character.
    const size_t close = bytes.find(';', i);
    if (c == '&' && bytes.compare(i, 3, "&#x") == 0 && close != std::string::npos &&
        close > i + 3 && close - i <= 11) {
      uint32_t code = 0;
      const auto [ptr, ec] = std::from_chars(bytes.data() + i + 3, bytes.data() + close, code, 16);
      if (ec == std::errc() && ptr == bytes.data() + close && code <= 0x10FFFF) {
        Text unit;
        // Characters above U+FFFF need a surrogate pair. For 0x1F600 the remainder is 0xF600,
        // which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
          unit += char16_t(0xD800 + ((code - 0x10000) >> 10));
          unit += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
          unit += char16_t(code);
        }
        latin += unit;
        os += kolamo::osBytesFromText(unit);
        // Leaves i on the semicolon; the loop's own increment then steps past it.
        i = close;
        continue;
      }
    }
    latin += char16_t(c);
    os += static_cast<char>(c);
  }
  std::vector<Text> out{latin};
  const Text raw = kolamo::textFromOsBytes(os);
  if (raw != latin) out.push_back(raw);
  return out;
}

// Each map line raises lines and exactly one of the other three, so those add up to lines. Only
// failed affects the exit status.
struct Tally {
  int64_t lines = 0, matched = 0, scaled = 0, failed = 0;
};

// Holds what stays the same across map lines: the platform, the console and one decoder state used
// for the sheet and every picture. It keeps references, so platform and console must outlive it.
class Verifier {
 public:
  Verifier(Platform& platform, Console& console, bool pinkAlpha)
      : platform_(platform), console_(console), pinkAlpha_(pinkAlpha) {}

  // The picture file as kolamo reads it; an empty picture when it cannot be read, with `why`.
  bool decode(TextView path, bool pinkAlpha, Picture& out, const char16_t*& why) {
    const auto bytes = platform_.readWholeFile(path, kolamo::kMaxPictureFileBytes);
    if (!bytes) {
      why = u"cannot be opened";
      return false;
    }
    const std::span<const uint8_t> all(*bytes);
    // Clamped to the file size, so a short or empty file gives shorter spans instead of reading
    // out of range.
    const size_t tail = std::min<size_t>(all.size(), 18);
    if (kolamo::identifyPicture(all.first(std::min<size_t>(all.size(), 44)), path,
                                all.last(tail)) == kolamo::PictureKind::unknown) {
      why = u"is not a picture kolamo reads";
      return false;
    }
    DecodedPicture picture;
    kolamo::decodePictureBytes(all, path, pinkAlpha, state_, console_, picture);
    // Widened to 64 bits before multiplying, so large dimensions do not wrap. A picture without
    // pixels, or with fewer bytes than its size calls for, is refused, which lets Picture::at rely
    // on the buffer.
    const uint64_t need = uint64_t{picture.width} * picture.height * 3;
    if (!picture.hasPixels() || need == 0 || picture.pixels.size() < need) {
      why = u"cannot be decoded";
      return false;
    }
    out.width = picture.width;
    out.height = picture.height;
    out.rgb.assign(picture.pixels.begin(), picture.pixels.begin() + static_cast<ptrdiff_t>(need));
    return true;
  }

  // Counts one map line as matched, scaled or failed. The order matters: the source's size has to
  // be known before the line can be judged, and the rectangle must lie inside the sheet before
  // comparePixels reads it.
  void check(const Picture& sheet, int64_t number, const MapLine& line, Tally& tally) {
    const std::vector<Text> candidates = pathCandidates(line.pathBytes);
    // If no candidate opens, the first one stays, so the failure message still names a path.
    Text path = candidates.front();
    for (const Text& c : candidates) {
      if (platform_.openInput(c)) {
        path = c;
        break;
      }
    }
    Picture source;
    const char16_t* why = u"";
    if (!decode(path, pinkAlpha_, source, why)) {
      return fail(tally, number, path, formatPlain(u"the picture file %s", {why}));
    }
    // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const int64_t w = line.w < 0 ? -int64_t{line.w} : line.w;
    const int64_t h = line.h < 0 ? -int64_t{line.h} : line.h;
    if (w != source.width || h != source.height) {
      // A copy is recorded at the picture's own size, so a mirrored line of another size means
      // that the file changed; a plain line of another size is a scaled picture.
      if (line.w >= 0 && line.h >= 0) {
        ++tally.scaled;
        return;
      }
      return fail(tally, number, path,
                  formatPlain(u"size differs: the line has %d x %d, the picture is %d x %d",
                              {w, h, source.width, source.height}));
    }
    // The sums are 64-bit because w and h are, so a large x cannot wrap past the test. On a sheet
    // 100 wide, x = 90 with w = 10 just fits and x = 91 does not.
    if (line.x < 0 || line.y < 0 || line.x + w > sheet.width || line.y + h > sheet.height) {
      return fail(tally, number, path,
                  formatPlain(u"rectangle %d,%d %d x %d lies outside the %d x %d sheet",
                              {line.x, line.y, w, h, sheet.width, sheet.height}));
    }
    comparePixels(sheet, source, number, path, line, tally);
  }

 private:
  static Text formatPlain(TextView format, std::initializer_list<kolamo::FmtArg> args) {
    return kolamo::formatText(format, args);
  }

  void fail(Tally& tally, int64_t number, TextView path, TextView what) {
    ++tally.failed;
    console_.print(u"line %d: %s: %s\n", {number, path, what});
  }

  void comparePixels(const Picture& sheet, const Picture& source, int64_t number, TextView path,
                     const MapLine& line, Tally& tally) {
    for (int64_t py = 0; py < source.height; ++py) {
      const int64_t sy = line.h < 0 ? source.height - 1 - py : py;
      for (int64_t px = 0; px < source.width; ++px) {
        const int64_t sx = line.w < 0 ? source.width - 1 - px : px;
        const uint8_t* a = sheet.at(line.x + px, line.y + py);
        const uint8_t* b = source.at(sx, sy);
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
        return fail(
            tally, number, path,
            formatPlain(u"pixel differs at %d,%d of the sheet (%d,%d of the picture): "
                        u"sheet %d,%d,%d, picture %d,%d,%d",
                        {line.x + px, line.y + py, sx, sy, a[0], a[1], a[2], b[0], b[1], b[2]}));
      }
    }
    ++tally.matched;
  }

  Platform& platform_;
  Console& console_;
  bool pinkAlpha_;
  kolamo::DecoderState state_;
};

// The map's lines without their CR LF; a last line without an ending counts too.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

int verify(Platform& platform, Console& console, const Text& sheetPath, const Text& mapPath,
           bool pinkAlpha) {
  Verifier verifier(platform, console, pinkAlpha);
  Picture sheet;
  const char16_t* why = u"";
  // A sheet made with pinkalpha carries the key colour as transparency; read that way it gives
  // back the key colour exactly, and an opaque sheet is unchanged.
  if (!verifier.decode(sheetPath, true, sheet, why)) {
    console.print(u"kolamo-sheet: the sheet %s %s\n", {sheetPath, why});
    return kUnreadable;
  }
  // The map is read whole, with a limit of 2 GiB passed to the read.
  const auto map = platform.readWholeFile(mapPath, uint64_t{1} << 31);
  if (!map) {
    console.print(u"kolamo-sheet: the map %s cannot be read\n", {mapPath});
    return kUnreadable;
  }
  const std::string_view text(reinterpret_cast<const char*>(map->data()), map->size());
  Tally tally;
  int64_t number = 0;
  for (std::string_view raw : splitLines(text)) {
    // Counted before parsing, so messages give the line's place in the file, starting at 1, even
    // after bad lines. A bad line is tallied as failed and the check goes on.
    ++number;
    ++tally.lines;
    const std::optional<MapLine> line = parseMapLine(raw);
    if (!line) {
      ++tally.failed;
      console.print(u"line %d: not a map line\n", {number});
      continue;
    }
    verifier.check(sheet, number, *line, tally);
  }
  console.print(u"%d lines: %d match, %d scaled (not compared), %d do not match\n",
                {tally.lines, tally.matched, tally.scaled, tally.failed});
  // Scaled lines do not count against the result, and an empty map also ends with kAllMatch.
  return tally.failed == 0 ? kAllMatch : kMismatch;
}

int usageError(Console& console, std::string_view detail) {
  console.print(u"kolamo-sheet: %s\nTry 'kolamo-sheet --help'.\n", {detail});
  return kUsageError;
}

// words[0] is the program name, so verify needs four words, or five with pinkalpha. The counts are
// checked before words[2] to words[4] are read.
int run(Platform& platform, Console& console, const std::vector<Text>& words) {
  if (words.size() < 2) return usageError(console, "missing command");
  const Text& command = words[1];
  if (command == u"--help" || command == u"-h") {
    console.print(kHelp);
    return kAllMatch;
  }
  if (command == u"--version") {
    console.print(u"kolamo-sheet %s\n", {std::string_view(KOLAMO_VERSION)});
    return kAllMatch;
  }
  if (command != u"verify") return usageError(console, "unknown command");
  if (words.size() < 4) return usageError(console, "verify needs a sheet and a map file");
  if (words.size() > 5) return usageError(console, "unexpected argument");
  const bool pinkAlpha = words.size() == 5;
  if (pinkAlpha && words[4] != u"pinkalpha") return usageError(console, "unexpected argument");
  return verify(platform, console, words[2], words[3], pinkAlpha);
}

}  // namespace

int main(int argc, char** argv) {
  kolamo::NativePlatform platform;
  Console console(platform);
  // The status is kept in a variable so that output is flushed after the last message and before
  // the process ends.
  const int status = run(platform, console, kolamo::commandLineWords(argc, argv));
  platform.flushOut();
  return status;
}
