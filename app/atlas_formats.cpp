/*
 * Turns the frames of a composed sheet into atlas text for game engines and web pages.
 * atlasDocument takes the requested format, has atlasEntries build one list of entries and hands
 * it to the writer for that format; hash goes straight to atlasJson. Each writer returns the whole
 * document as a UTF-8 string and leaves saving it to the caller. The libGDX and CSS writers
 * shorten keys to names, which can make two keys equal, so both keep a set of taken names while
 * they walk the entries.
 */
#include "app/atlas_formats.h"

#include <nlohmann/json.hpp>
#include <set>

#include "platform/console.h"

namespace kolamo {
namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A key as UTF-8 text, as the JSON keys write it.
std::string keyText(TextView key) { return referencedUtf8(key, true); }

// A dot counts only inside the last path part and not as its first character: ui/a.png gives ui/a,
// while ui/.png and v1.2/a stay whole.
Text withoutExtension(TextView key) {
  const size_t slash = key.rfind(u'/');
  const size_t dot = key.rfind(u'.');
  const bool hasExtension =
      dot != TextView::npos && dot > 0 && (slash == TextView::npos || dot > slash + 1);
  return Text(hasExtension ? key.substr(0, dot) : key);
}

std::string number(int64_t v) { return std::to_string(v); }

// A CSS string: quotes, backslashes and line breaks escaped.
std::string cssString(TextView text) {
  std::string out = "\"";
  for (char c : keyText(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n' || c == '\r') {
      // The space ends the hex escape; without it a following digit or letter a to f would be read
      // as part of the code.
      out += "\\A ";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool nameFitsLibgdx(TextView name) {
  if (name.empty() || name.front() == u' ' || name.back() == u' ' || name.front() == u'\t' ||
      name.back() == u'\t') {
    return false;
  }
  for (char16_t u : name) {
    if (u == u':' || u == u'\n' || u == u'\r') return false;
  }
  return true;
}

}  // namespace

std::string atlasArrayJson(std::span<const AtlasEntry> entries, const AtlasSheet& sheet) {
  JsonDocument frames = JsonDocument::array();
  for (const AtlasEntry& e : entries) {
    JsonDocument frame = JsonDocument::object();
    frame["filename"] = keyText(e.key);
    addAtlasFrameFields(frame, e);
    frames.push_back(std::move(frame));
  }
  JsonDocument doc = JsonDocument::object();
  doc["frames"] = std::move(frames);
  doc["meta"] = atlasMeta(sheet);
  return jsonText(doc) + "\n";
}

RegionName regionName(TextView key) {
  RegionName r{withoutExtension(key), -1};
  const size_t underscore = r.name.rfind(u'_');
  // A bare trailing underscore gives no index, and nine digits at most keep the number below the
  // int32_t limit.
  if (underscore == Text::npos || underscore + 1 == r.name.size() ||
      r.name.size() - underscore - 1 > 9) {
    return r;
  }
  int32_t index = 0;
  for (size_t i = underscore + 1; i < r.name.size(); ++i) {
    if (r.name[i] < u'0' || r.name[i] > u'9') return r;
    index = index * 10 + (r.name[i] - u'0');
  }
  // walk_03.png ends as name walk, index 3; the leading zero is lost, so walk_3.png gives the same
  // pair.
  r.index = index;
  r.name.resize(underscore);
  return r;
}

std::string libgdxAtlas(std::span<const AtlasEntry> entries, const AtlasSheet& sheet,
                        std::vector<Text>* warnings) {
  std::string out = keyText(sheet.image) + "\n";
  out += "size:" + number(sheet.width) + "," + number(sheet.height) + "\n";
  out += sheet.rgba ? "format:RGBA8888\n" : "format:RGB888\n";
  out += "filter:Nearest,Nearest\nrepeat:none\n";
  std::set<std::pair<Text, int32_t>> taken;
  for (const AtlasEntry& e : entries) {
    RegionName r = regionName(e.key);
    // Two files whose names differ only in their extension keep their whole keys apart.
    if (taken.count({r.name, r.index}) != 0) r = {e.key, -1};
    // The whole key is tested again, since it may hold a colon or be taken already. _5.png also
    // lands here, as its name is empty once the index is split off.
    if (!nameFitsLibgdx(r.name) || taken.count({r.name, r.index}) != 0) {
      if (warnings != nullptr) {
        warnings->push_back(formatText(
            u"Warning: %s cannot be named in a libGDX atlas, left out of it\n", {e.key}));
      }
      continue;
    }
    taken.insert({r.name, r.index});
    out += keyText(r.name) + "\n";
    out +=
        "bounds:" + number(e.x) + "," + number(e.y) + "," + number(e.w) + "," + number(e.h) + "\n";
    if (e.trimmed) {
      // The second offset counts from the bottom: a 32 pixel high page with trimY 4 and h 20
      // leaves 8 below the frame.
      out += "offsets:" + number(e.trimX) + "," + number(e.pageH - e.trimY - e.h) + "," +
             number(e.pageW) + "," + number(e.pageH) + "\n";
    }
    if (r.index >= 0) out += "index:" + number(r.index) + "\n";
    if (e.flipX || e.flipY) {
      out += std::string("flip:") + (e.flipX ? "true" : "false") + "," +
             (e.flipY ? "true" : "false") + "\n";
    }
  }
  return out;
}

Text cssClassName(TextView key) {
  Text name = withoutExtension(key);
  for (char16_t& u : name) {
    const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                       (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
    // Letters beyond ASCII stay, but each half of a surrogate pair becomes its own dash, so one
    // such character gives two.
    if (!plain && (u < 0x80 || isHigh(u) || isLow(u))) u = u'-';
  }
  if (name.empty() || (name[0] >= u'0' && name[0] <= u'9') || name[0] == u'-') {
    name.insert(name.begin(), u'_');
  }
  return name;
}

std::string cssSprites(std::span<const AtlasEntry> entries, const AtlasSheet& sheet) {
  static constexpr char16_t kBase[] = u"kolamo-frame";
  std::string out = "@charset \"UTF-8\";\n";
  out += "/* The frames of the sheet, by kolamo " KOLAMO_VERSION
         ": an element of class kolamo-frame and a frame's class shows that frame in a box of "
         "its page's size. */\n";
  out += ".kolamo-frame {\n  display: inline-block;\n  box-sizing: content-box;\n";
  out += "  background-image: url(" + cssString(sheet.image) + ");\n";
  // The content box as origin and clip keeps the offsets relative to the frame and neighbouring
  // frames out of the padding.
  out +=
      "  background-repeat: no-repeat;\n  background-origin: content-box;\n"
      "  background-clip: content-box;\n}\n";
  // The shared class is taken from the start, so a frame called kolamo-frame.png becomes
  // kolamo-frame-2 and does not restyle it.
  std::set<Text> taken{kBase};
  for (const AtlasEntry& e : entries) {
    const Text natural = cssClassName(e.key);
    Text name = natural;
    // The suffix goes on natural, not on the last try: a.png, a.gif and a.bmp give a, a-2 and a-3.
    for (int n = 2; taken.count(name) != 0; ++n) name = natural + u"-" + formatText(u"%d", {n});
    taken.insert(name);
    // Padding runs top, right, bottom, left and makes the box the page's size: pageW 32, trimX 4
    // and w 20 give 4 + 20 + 8. The negative position slides the sheet until the frame's corner is
    // at the content box's corner.
    out += "." + keyText(name) + " { width: " + number(e.w) + "px; height: " + number(e.h) +
           "px; padding: " + number(e.trimY) + "px " + number(e.pageW - e.trimX - e.w) + "px " +
           number(e.pageH - e.trimY - e.h) + "px " + number(e.trimX) +
           "px; background-position: " + number(-int64_t{e.x}) + "px " + number(-int64_t{e.y}) +
           "px;";
    if (e.flipX || e.flipY) {
      out += std::string(" transform: scale(") + (e.flipX ? "-1" : "1") + ", " +
             (e.flipY ? "-1" : "1") + ");";
    }
    out += " }\n";
  }
  return out;
}

std::string atlasDocument(FrameFormat format, std::span<const AtlasFrame> frames,
                          const AtlasSheet& sheet, std::vector<Text>* warnings) {
  if (format == FrameFormat::hash) return atlasJson(frames, sheet, warnings);
  const std::vector<AtlasEntry> entries = atlasEntries(frames, sheet, warnings);
  switch (format) {
    case FrameFormat::array:
      return atlasArrayJson(entries, sheet);
    case FrameFormat::libgdx:
      return libgdxAtlas(entries, sheet, warnings);
    case FrameFormat::css:
      return cssSprites(entries, sheet);
    case FrameFormat::hash:
      break;
  }
  return atlasJson(frames, sheet, warnings);
}

}  // namespace kolamo
