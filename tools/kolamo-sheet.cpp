// kolamo-sheet: checks a sprite sheet against the pictures its map file names. Every map line's
// rectangle is cut out of the sheet, its mirroring undone, and compared with the source file as
// kolamo's own decoders read it (scaled as kolamo scales it where the line's size is another).
// With an atlas, every frame is drawn as an engine draws it and compared with its source.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decode_picture.h"
#include "decode/identify.h"
#include "placement/resample.h"
#include "platform/console.h"
#include "platform/json_value.h"
#include "platform/native_platform.h"

namespace {

using kolamo::Console;
using kolamo::DecodedPicture;
using kolamo::JsonValue;
using kolamo::Platform;
using kolamo::Text;
using kolamo::TextView;

// These values are the process exit status and are listed in kHelp, so the two must change
// together. --help and --version also end with kAllMatch.
enum ExitCode : int { kAllMatch = 0, kMismatch = 1, kUsageError = 2, kUnreadable = 3 };

constexpr std::u16string_view kHelp =
    u"Usage: kolamo-sheet verify SHEET MAP [pinkalpha] [--atlas FILE]\n"
    u"Checks a sprite sheet made by kolamo against the picture files its map file names.\n"
    u"\n"
    u"  verify SHEET MAP  compare every map line's rectangle of SHEET (BMP or PNG) with its\n"
    u"                    picture file, mirrored back where the line's width or height is\n"
    u"                    negative, scaled as kolamo scales where the line's size is another.\n"
    u"                    Relative paths in the map are taken from the current folder, as\n"
    u"                    kolamo wrote them.\n"
    u"  pinkalpha         the sheet was made with pinkalpha (any letter case)\n"
    u"  --atlas FILE      also check every frame of the JSON atlas FILE as an engine draws it:\n"
    u"                    the frame from the sheet at its trim offset in a canvas of its source\n"
    u"                    size, mirrored as a whole for flipX / flipY, against the picture file\n"
    u"                    at its own offset\n"
    u"  --page N          SHEET is page N of a sheet made with pages: check the map's lines\n"
    u"                    of that page only, those after its line \"# page N\" (page 0: those\n"
    u"                    before the first page line)\n"
    u"  --help            show this text\n"
    u"  --version         show the version\n"
    u"\n"
    u"Prints one line per mismatch and a summary line (one for the frames too).\n"
    u"Exit codes: 0 every line (and frame) matches, 1 one does not or the map has no line,\n"
    u"2 usage error, 3 the sheet, the map or the atlas cannot be read.\n";

// A picture as kolamo's readers give it: RGB rows top-down, width * 3 bytes each.
struct Picture {
  DecodedPicture decoded;
  int64_t width = 0;
  int64_t height = 0;
  const uint8_t* at(int64_t x, int64_t y) const {
    return decoded.pixels.data() + (y * width + x) * 3;
  }
};

// One map line: "file|x|y|w|h|origw|origh|offx|offy". The path may itself hold '|', so the eight
// numbers are taken from the right.
struct MapLine {
  std::string pathBytes;
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t pageW = 0, pageH = 0, offX = 0, offY = 0;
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
  int32_t n[8];
  for (int i = 7; i >= 0; --i) {
    const size_t bar = line.rfind('|');
    if (bar == std::string_view::npos) return std::nullopt;
    const std::optional<int32_t> value = parseNumber(line.substr(bar + 1));
    if (!value) return std::nullopt;
    n[i] = *value;
    line = line.substr(0, bar);
  }
  return MapLine{std::string(line), n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]};
}

// The reference "&#xHHHH;" (four to six upper-case hexadecimal digits, as the map writes them)
// at `i`, as its code point and its length; none when the text there is no such reference.
std::optional<std::pair<uint32_t, size_t>> referenceAt(std::string_view bytes, size_t i) {
  if (bytes.substr(i, 3) != "&#x") return std::nullopt;
  size_t end = i + 3;
  uint32_t code = 0;
  while (end < bytes.size() && end - i - 3 < 6) {
    const char c = bytes[end];
    if (c >= '0' && c <= '9') {
      code = code * 16 + uint32_t(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      code = code * 16 + uint32_t(c - 'A' + 10);
    } else {
      break;
    }
    ++end;
  }
  const size_t digits = end - i - 3;
  if (digits < 4 || end >= bytes.size() || bytes[end] != ';' || code > 0x10FFFF) {
    return std::nullopt;
  }
  return std::make_pair(code, end + 1 - i);
}

// The name a map line holds: each byte is the character of that value, each reference the
// character (or lone code unit) it names. The map writes an "&" of the name that would begin a
// reference as a reference itself, so there is one reading; the platform turns the lone code
// units U+DC80..U+DCFF back into the bytes of a name that is not UTF-8.
Text namedPath(std::string_view bytes) {
  Text out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (const auto ref = referenceAt(bytes, i)) {
      const uint32_t code = ref->first;
      if (code >= 0x10000) {
        out += char16_t(0xD800 + ((code - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
      } else {
        out += char16_t(code);
      }
      i += ref->second - 1;
      continue;
    }
    out += char16_t(static_cast<unsigned char>(bytes[i]));
  }
  return out;
}

// The path as an atlas key spells it: UTF-8, a lone code unit as its reference, `separator`
// as "/"; with `escapeAmpersand`, an "&" that begins "&#x" as its reference too, as the map
// writes it (an atlas may spell such names either way).
std::string keyForm(TextView path, char16_t separator, bool escapeAmpersand) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t u = path[i];
    if (escapeAmpersand && path.substr(i, 3) == u"&#x") {
      out += "&#x0026;";
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
               path[i + 1] <= 0xDFFF) {
      kolamo::appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (path[i + 1] - 0xDC00u));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "&#x%04X;", static_cast<unsigned>(u));
      out += buf;
    } else {
      kolamo::appendUtf8(out, u == separator ? u'/' : u);
    }
  }
  return out;
}

// True when `key` names the file at `path` (in keyForm): the whole path, or its last
// components.
bool keyNames(std::string_view key, std::string_view path) {
  if (key.empty() || key.size() > path.size()) return false;
  if (path.substr(path.size() - key.size()) != key) return false;
  return key.size() == path.size() || path[path.size() - key.size() - 1] == '/';
}

struct Tally {
  int64_t items = 0, matched = 0, failed = 0;
};

bool samePixel(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// One frame of an atlas, as read from it.
struct Frame {
  std::string key;
  int64_t x = 0, y = 0, w = 0, h = 0;                  // in the sheet
  int64_t trimX = 0, trimY = 0, trimW = 0, trimH = 0;  // spriteSourceSize
  int64_t sourceW = 0, sourceH = 0;
  bool rotated = false, flipX = false, flipY = false;
};

// A whole number member of `object`; false when it is missing or not a whole number in range.
bool readInteger(const JsonValue* object, std::string_view name, int64_t& out) {
  const JsonValue* v = object == nullptr ? nullptr : object->member(name);
  if (v == nullptr || v->kind != JsonValue::Kind::number) return false;
  if (!(v->number >= -2147483648.0 && v->number <= 2147483647.0)) return false;
  out = static_cast<int64_t>(v->number);
  return static_cast<double>(out) == v->number;
}

// A true / false member; absent counts as false, another kind as unreadable.
bool readFlag(const JsonValue& object, std::string_view name, bool& out) {
  const JsonValue* v = object.member(name);
  out = v != nullptr && v->isTrue();
  return v == nullptr || v->kind == JsonValue::Kind::boolean;
}

// The frame's fields; a text naming the first one that is missing or malformed otherwise.
const char16_t* readFrame(const std::string& key, const JsonValue& value, Frame& f) {
  f.key = key;
  if (value.kind != JsonValue::Kind::object) return u"is not an object";
  const JsonValue* frame = value.member("frame");
  if (!readInteger(frame, "x", f.x) || !readInteger(frame, "y", f.y) ||
      !readInteger(frame, "w", f.w) || !readInteger(frame, "h", f.h)) {
    return u"has no frame rectangle";
  }
  const JsonValue* trim = value.member("spriteSourceSize");
  if (!readInteger(trim, "x", f.trimX) || !readInteger(trim, "y", f.trimY) ||
      !readInteger(trim, "w", f.trimW) || !readInteger(trim, "h", f.trimH)) {
    return u"has no spriteSourceSize";
  }
  const JsonValue* source = value.member("sourceSize");
  if (!readInteger(source, "w", f.sourceW) || !readInteger(source, "h", f.sourceH)) {
    return u"has no sourceSize";
  }
  if (!readFlag(value, "rotated", f.rotated) || !readFlag(value, "flipX", f.flipX) ||
      !readFlag(value, "flipY", f.flipY)) {
    return u"has a rotated, flipX or flipY that is not true or false";
  }
  return nullptr;
}

// What a pixel of the frame's canvas shows, drawn by an engine or by the source file: nothing
// (transparent) or a colour. With pinkalpha the key colour is transparent.
struct Shown {
  const uint8_t* rgb = nullptr;
  bool operator==(const Shown& o) const {
    return rgb == nullptr ? o.rgb == nullptr : o.rgb != nullptr && samePixel(rgb, o.rgb);
  }
};

class Verifier {
 public:
  Verifier(Platform& platform, Console& console, bool pinkAlpha)
      : platform_(platform), console_(console), pinkAlpha_(pinkAlpha) {}

  // The picture file as kolamo reads it; false when it cannot be read, with `why`.
  bool decode(TextView path, bool pinkAlpha, Picture& out, const char16_t*& why) {
    DecodedPicture picture;
    {
      const auto bytes = platform_.readWholeFile(path, kolamo::kMaxPictureFileBytes);
      if (!bytes) {
        why = u"cannot be opened";
        return false;
      }
      const std::span<const uint8_t> all(*bytes);
      const size_t tail = std::min<size_t>(all.size(), 18);
      if (kolamo::identifyPicture(all.first(std::min<size_t>(all.size(), 44)), path,
                                  all.last(tail)) == kolamo::PictureKind::unknown) {
        why = u"is not a picture kolamo reads";
        return false;
      }
      kolamo::decodePictureBytes(all, path, pinkAlpha, state_, console_, picture);
    }
    if (!picture.holdsAllPixels()) {
      why = u"cannot be decoded";
      return false;
    }
    out.width = picture.width;
    out.height = picture.height;
    out.decoded = std::move(picture);
    return true;
  }

  void checkLine(const Picture& sheet, int64_t number, const MapLine& line, Tally& tally) {
    const Text path = namedPath(line.pathBytes);
    const int64_t w = line.w < 0 ? -int64_t{line.w} : line.w;
    const int64_t h = line.h < 0 ? -int64_t{line.h} : line.h;
    if (w == 0 || h == 0) {
      return fail(tally, number, path,
                  format(u"the line's size %d x %d holds no pixel", {line.w, line.h}));
    }
    if (line.x < 0 || line.y < 0 || line.x + w > sheet.width || line.y + h > sheet.height) {
      return fail(tally, number, path,
                  format(u"rectangle %d,%d %d x %d lies outside the %d x %d sheet",
                         {line.x, line.y, w, h, sheet.width, sheet.height}));
    }
    Picture source;
    const char16_t* why = u"";
    if (!decode(path, pinkAlpha_, source, why)) {
      return fail(tally, number, path, format(u"the picture file %s", {why}));
    }
    if (w == source.width && h == source.height) {
      return comparePixels(sheet, source, number, path, line, tally, nullptr);
    }
    // A copy is recorded at the picture's own size, so a mirrored line of another size means
    // that the file changed; a plain line of another size is a scaled picture.
    if (line.w < 0 || line.h < 0) {
      return fail(tally, number, path,
                  format(u"size differs: the line has %d x %d, the picture is %d x %d",
                         {w, h, source.width, source.height}));
    }
    Picture scaled;
    scaled.decoded.pixels = kolamo::allocateBuffer(static_cast<size_t>(w * h * 3));
    if (!scaled.decoded.pixels) {
      return fail(tally, number, path, format(u"no memory to scale it to %d x %d", {w, h}));
    }
    scaled.width = w;
    scaled.height = h;
    kolamo::resampleBSpline(source.decoded.pixels.data(), static_cast<int32_t>(source.width),
                            static_cast<int32_t>(source.height), scaled.decoded.pixels.data(),
                            static_cast<int32_t>(w), static_cast<int32_t>(h));
    comparePixels(sheet, scaled, number, path, line, tally, &source);
  }

  void checkFrame(const Picture& sheet, const Frame& f, const MapLine& line, Tally& tally) {
    const Text key = kolamo::textFromUtf8(f.key);
    if (f.rotated) return failFrame(tally, key, u"is rotated; kolamo writes no rotated frame");
    if (f.w <= 0 || f.h <= 0 || f.x < 0 || f.y < 0 || f.x + f.w > sheet.width ||
        f.y + f.h > sheet.height) {
      return failFrame(tally, key,
                       format(u"frame %d,%d %d x %d does not lie in the %d x %d sheet",
                              {f.x, f.y, f.w, f.h, sheet.width, sheet.height}));
    }
    if (f.trimW != f.w || f.trimH != f.h) {
      return failFrame(tally, key,
                       format(u"spriteSourceSize %d x %d differs from the frame's %d x %d",
                              {f.trimW, f.trimH, f.w, f.h}));
    }
    if (f.sourceW <= 0 || f.sourceH <= 0 || f.trimX < 0 || f.trimY < 0 ||
        f.trimX + f.w > f.sourceW || f.trimY + f.h > f.sourceH) {
      return failFrame(tally, key,
                       format(u"the frame at %d,%d does not lie in its sourceSize %d x %d",
                              {f.trimX, f.trimY, f.sourceW, f.sourceH}));
    }
    if (f.flipX != (line.w < 0) || f.flipY != (line.h < 0)) {
      return failFrame(tally, key, u"flipX / flipY differ from the map line's mirroring");
    }
    const Text path = namedPath(line.pathBytes);
    Picture source;
    const char16_t* why = u"";
    if (!decode(path, pinkAlpha_, source, why)) {
      return failFrame(tally, key, format(u"the picture file %s %s", {path, why}));
    }
    if (source.width != f.w || source.height != f.h) {
      return failFrame(tally, key,
                       format(u"frame %d x %d, the picture %s is %d x %d",
                              {f.w, f.h, path, source.width, source.height}));
    }
    // The source file at its own offset, where that offset keeps it inside the source size.
    const bool offsetFits = line.offX >= 0 && line.offY >= 0 && line.offX + f.w <= f.sourceW &&
                            line.offY + f.h <= f.sourceH;
    const int64_t ox = offsetFits ? line.offX : 0;
    const int64_t oy = offsetFits ? line.offY : 0;
    // The engine's drawing: the frame's pixels at the trim offset of a canvas of the source
    // size, and the whole canvas mirrored for the flags.
    const auto drawn = [&](int64_t cx, int64_t cy) {
      const int64_t px = (f.flipX ? f.sourceW - 1 - cx : cx) - f.trimX;
      const int64_t py = (f.flipY ? f.sourceH - 1 - cy : cy) - f.trimY;
      if (px < 0 || py < 0 || px >= f.w || py >= f.h) return Shown{};
      return shown(sheet.at(f.x + px, f.y + py));
    };
    const auto wanted = [&](int64_t cx, int64_t cy) {
      const int64_t px = cx - ox, py = cy - oy;
      if (px < 0 || py < 0 || px >= f.w || py >= f.h) return Shown{};
      return shown(source.at(px, py));
    };
    // Outside both rectangles both show nothing; inside either they must agree.
    const int64_t tx = f.flipX ? f.sourceW - f.trimX - f.w : f.trimX;
    const int64_t ty = f.flipY ? f.sourceH - f.trimY - f.h : f.trimY;
    for (const auto& [rx, ry] : {std::make_pair(tx, ty), std::make_pair(ox, oy)}) {
      for (int64_t cy = ry; cy < ry + f.h; ++cy) {
        for (int64_t cx = rx; cx < rx + f.w; ++cx) {
          const Shown a = drawn(cx, cy);
          const Shown b = wanted(cx, cy);
          if (a == b) continue;
          return failFrame(tally, key,
                           format(u"drawn as an engine draws it, pixel %d,%d of its %d x %d "
                                  u"source size shows %s, the picture file %s",
                                  {cx, cy, f.sourceW, f.sourceH, colourOf(a), colourOf(b)}));
        }
      }
    }
    ++tally.matched;
  }

  void failLine(Tally& tally, int64_t number, TextView what) {
    ++tally.failed;
    console_.print(u"line %d: %s\n", {number, what});
  }
  void failFrame(Tally& tally, TextView key, TextView what) {
    ++tally.failed;
    console_.print(u"frame %s: %s\n", {key, what});
  }

 private:
  static Text format(TextView text, std::initializer_list<kolamo::FmtArg> args) {
    return kolamo::formatText(text, args);
  }

  void fail(Tally& tally, int64_t number, TextView path, TextView what) {
    ++tally.failed;
    console_.print(u"line %d: %s: %s\n", {number, path, what});
  }

  // `picture` is what the line's rectangle must hold: the source itself or, with `original`,
  // the source scaled to the line's size.
  void comparePixels(const Picture& sheet, const Picture& picture, int64_t number, TextView path,
                     const MapLine& line, Tally& tally, const Picture* original) {
    for (int64_t py = 0; py < picture.height; ++py) {
      const int64_t sy = line.h < 0 ? picture.height - 1 - py : py;
      for (int64_t px = 0; px < picture.width; ++px) {
        const int64_t sx = line.w < 0 ? picture.width - 1 - px : px;
        const uint8_t* a = sheet.at(line.x + px, line.y + py);
        const uint8_t* b = picture.at(sx, sy);
        if (samePixel(a, b)) continue;
        const Text where = original == nullptr
                               ? format(u"%d,%d of the picture", {sx, sy})
                               : format(u"%d,%d of the picture scaled from %d x %d",
                                        {sx, sy, original->width, original->height});
        return fail(tally, number, path,
                    format(u"pixel differs at %d,%d of the sheet (%s): "
                           u"sheet %d,%d,%d, picture %d,%d,%d",
                           {line.x + px, line.y + py, where, a[0], a[1], a[2], b[0], b[1], b[2]}));
      }
    }
    ++tally.matched;
  }

  Shown shown(const uint8_t* rgb) const {
    if (pinkAlpha_ && rgb[0] == 255 && rgb[1] == 0 && rgb[2] == 255) return Shown{};
    return Shown{rgb};
  }

  static Text colourOf(const Shown& s) {
    if (s.rgb == nullptr) return u"nothing";
    return kolamo::formatText(u"%d,%d,%d", {s.rgb[0], s.rgb[1], s.rgb[2]});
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

struct Request {
  Text sheetPath, mapPath, atlasPath;
  bool pinkAlpha = false;
  int64_t page = 0;
};

// The number of a map's page line ("# page N", which kolamo's pages writes before the lines of
// page N from 1 on), or -1 for any other line.
int64_t pageLineNumber(std::string_view line) {
  constexpr std::string_view kPrefix = "# page ";
  if (line.substr(0, kPrefix.size()) != kPrefix || line.size() == kPrefix.size() ||
      line.size() > kPrefix.size() + 9) {
    return -1;
  }
  int64_t n = 0;
  for (char c : line.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The map lines an atlas has frames for, in order: each path's first line, as the atlas keeps
// only the first frame of a path placed twice.
std::vector<std::pair<int64_t, MapLine>> framedLines(
    const std::vector<std::pair<int64_t, MapLine>>& lines) {
  std::vector<std::pair<int64_t, MapLine>> out;
  std::vector<std::string_view> seen;
  for (const auto& entry : lines) {
    const std::string_view path = entry.second.pathBytes;
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
    seen.push_back(path);
    out.push_back(entry);
  }
  return out;
}

// The atlas's frames; none (after the message) when the file cannot be read or holds no
// "frames" object.
std::optional<JsonValue> readAtlas(Platform& platform, Console& console, const Text& path) {
  const auto bytes = platform.readWholeFile(path, uint64_t{1} << 30);
  if (!bytes) {
    console.print(u"kolamo-sheet: the atlas %s cannot be read\n", {path});
    return std::nullopt;
  }
  std::optional<JsonValue> atlas = kolamo::parseJson(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  const JsonValue* frames = atlas ? atlas->member("frames") : nullptr;
  if (frames == nullptr || frames->kind != JsonValue::Kind::object) {
    console.print(u"kolamo-sheet: the atlas %s is not a JSON hash atlas\n", {path});
    return std::nullopt;
  }
  return JsonValue(*frames);
}

// Checks each frame of the atlas against the map line it belongs to: the atlas keeps the
// frames in the order of the map lines. True when every frame matches.
bool checkAtlas(Platform& platform, Console& console, Verifier& verifier, const Picture& sheet,
                const JsonValue* frames, const std::vector<std::pair<int64_t, MapLine>>& lines) {
  const std::vector<std::pair<int64_t, MapLine>> framed = framedLines(lines);
  Tally tally;
  std::vector<std::string_view> keys;
  const char16_t separator = platform.pathSeparator();
  for (size_t i = 0; i < frames->names.size(); ++i) {
    const std::string& key = frames->names[i];
    const JsonValue& value = frames->items[i];
    ++tally.items;
    const Text name = kolamo::textFromUtf8(key);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      verifier.failFrame(tally, name, u"is named twice in the atlas");
      continue;
    }
    keys.push_back(key);
    if (i >= framed.size()) {
      verifier.failFrame(tally, name, u"has no map line");
      continue;
    }
    const auto& [number, line] = framed[i];
    const Text path = namedPath(line.pathBytes);
    // Where the system's separator is not "/", a key may give it as the system writes it.
    std::string slashed = key;
    if (separator != u'/') std::replace(slashed.begin(), slashed.end(), char(separator), '/');
    if (!keyNames(slashed, keyForm(path, separator, false)) &&
        !keyNames(slashed, keyForm(path, separator, true))) {
      verifier.failFrame(
          tally, name,
          kolamo::formatText(u"does not name the file of map line %d, %s", {number, path}));
      continue;
    }
    Frame frame;
    if (const char16_t* why = readFrame(key, value, frame)) {
      verifier.failFrame(tally, name, why);
      continue;
    }
    verifier.checkFrame(sheet, frame, line, tally);
  }
  for (size_t i = frames->names.size(); i < framed.size(); ++i) {
    ++tally.items;
    verifier.failLine(tally, framed[i].first,
                      kolamo::formatText(u"%s: has no frame in the atlas",
                                         {namedPath(framed[i].second.pathBytes)}));
  }
  console.print(u"%d frames: %d match, %d do not match\n",
                {tally.items, tally.matched, tally.failed});
  return tally.failed == 0;
}

int verify(Platform& platform, Console& console, const Request& r) {
  Verifier verifier(platform, console, r.pinkAlpha);
  Picture sheet;
  const char16_t* why = u"";
  // A sheet made with pinkalpha carries the key colour as transparency; read that way it gives
  // back the key colour exactly, and an opaque sheet is unchanged.
  if (!verifier.decode(r.sheetPath, true, sheet, why)) {
    console.print(u"kolamo-sheet: the sheet %s %s\n", {r.sheetPath, why});
    return kUnreadable;
  }
  const auto map = platform.readWholeFile(r.mapPath, uint64_t{1} << 31);
  if (!map) {
    console.print(u"kolamo-sheet: the map %s cannot be read\n", {r.mapPath});
    return kUnreadable;
  }
  std::optional<JsonValue> frames;
  if (!r.atlasPath.empty()) {
    frames = readAtlas(platform, console, r.atlasPath);
    if (!frames) return kUnreadable;
  }
  const std::string_view text(reinterpret_cast<const char*>(map->data()), map->size());
  Tally tally;
  std::vector<std::pair<int64_t, MapLine>> lines;
  int64_t number = 0;   // lines of the file
  int64_t checked = 0;  // lines of the page checked
  int64_t page = 0;
  for (std::string_view raw : splitLines(text)) {
    ++number;
    if (const int64_t starts = pageLineNumber(raw); starts >= 0) {
      page = starts;
      continue;
    }
    if (page != r.page) continue;
    ++checked;
    ++tally.items;
    std::optional<MapLine> line = parseMapLine(raw);
    if (!line) {
      verifier.failLine(tally, number, u"not a map line");
      continue;
    }
    verifier.checkLine(sheet, number, *line, tally);
    lines.emplace_back(number, std::move(*line));
  }
  // A map (or page) without a line proves nothing about the sheet.
  if (checked == 0 && r.page == 0) console.print(u"the map %s has no line\n", {r.mapPath});
  if (checked == 0 && r.page != 0) {
    console.print(u"the map %s has no line for page %d\n", {r.mapPath, r.page});
  }
  number = checked;
  console.print(u"%d lines: %d match, %d do not match\n", {number, tally.matched, tally.failed});
  const bool framesMatch =
      !frames || checkAtlas(platform, console, verifier, sheet, &*frames, lines);
  return number > 0 && tally.failed == 0 && framesMatch ? kAllMatch : kMismatch;
}

// A page number: decimal digits, at most nine.
bool pageNumber(TextView word, int64_t& page) {
  if (word.empty() || word.size() > 9) return false;
  page = 0;
  for (char16_t c : word) {
    if (c < u'0' || c > u'9') return false;
    page = page * 10 + (c - u'0');
  }
  return true;
}

int usageError(Console& console, std::string_view detail) {
  console.print(u"kolamo-sheet: %s\nTry 'kolamo-sheet --help'.\n", {detail});
  return kUsageError;
}

bool isPinkAlpha(TextView word) {
  return word.size() == 9 && kolamo::startsWithFolded(word, u"pinkalpha");
}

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
  Request r{words[2], words[3], Text{}, false};
  bool atlasGiven = false;
  bool pageGiven = false;
  for (size_t i = 4; i < words.size(); ++i) {
    if (isPinkAlpha(words[i]) && !r.pinkAlpha) {
      r.pinkAlpha = true;
    } else if (words[i] == u"--page" && !pageGiven) {
      if (i + 1 >= words.size() || !pageNumber(words[i + 1], r.page)) {
        return usageError(console, "--page needs a page number");
      }
      ++i;
      pageGiven = true;
    } else if (words[i] == u"--atlas" && !atlasGiven) {
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        return usageError(console, "--atlas needs a file");
      }
      r.atlasPath = words[++i];
      atlasGiven = true;
    } else {
      return usageError(console, "unexpected argument");
    }
  }
  return verify(platform, console, r);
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
