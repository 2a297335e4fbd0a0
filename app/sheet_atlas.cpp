/*
 * Turns the frames placed on a sheet into JSON atlas text and writes it. atlasEntries drops
 * repeated paths, takes keys from frameKeys and lets entryFor work out rectangles, page offsets
 * and mirroring; atlasJson and multiAtlasJson lay these entries out through addAtlasFrameFields.
 * writeAtlasFile handles one sheet or page and, with pages, also appends to k.atlasPages.
 * writeMultiAtlasFile reads that list, so it has to run after the last page's atlas. Frame keys
 * and image paths pass through referencedUtf8 on their way into the JSON.
 */
#include "app/sheet_atlas.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "app/atlas_formats.h"
#include "app/png_output.h"
#include "app/state.h"
#include "platform/json_writer.h"

namespace kolamo {
namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// An object with room for `members` members.
JsonDocument objectOf(size_t members) {
  JsonDocument o = JsonDocument::object();
  o.get_ref<JsonDocument::object_t&>().reserve(members);
  return o;
}

JsonDocument rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  JsonDocument r = objectOf(4);
  r["x"] = x;
  r["y"] = y;
  r["w"] = w;
  r["h"] = h;
  return r;
}

JsonDocument size(int32_t w, int32_t h) {
  JsonDocument r = objectOf(2);
  r["w"] = w;
  r["h"] = h;
  return r;
}

// Where the picture stands in the page it was cut from: the page (sourceSize) and the picture's
// offset in it.
struct FramePage {
  int32_t offX = 0, offY = 0, pageW = 0, pageH = 0;
};

// Without a list the line is dropped, which lets a caller build the same entries again without
// repeating the warnings.
void warn(std::vector<Text>* warnings, Text line) {
  if (warnings != nullptr) warnings->push_back(std::move(line));
}

// The chunk values as engines can use them: a page that does not hold the picture and an offset
// that puts the picture outside its page (or is not in pixels) are left out, as if the file had
// no such chunk. Without a page the frame is its own page; without an offset it stands at 0,0.
FramePage framePage(const AtlasFrame& f, int32_t w, int32_t h, std::vector<Text>* warnings) {
  const PngOffsets& o = f.offsets;
  // Starts as the untrimmed case, the picture being its own page at 0,0; each chunk changes its
  // part only after passing its checks.
  FramePage p{0, 0, w, h};
  if (o.gotVpag && o.vpagUnit != 0) {
    warn(warnings, formatText(u"Warning: vpAg chunk of %s is not in pixels, left out of the "
                              u"atlas\n",
                              {f.path}));
  } else if (o.gotVpag && (o.virtualWidth < w || o.virtualHeight < h)) {
    warn(warnings,
         formatText(u"Warning: vpAg page %dx%d of %s cannot hold its %dx%d picture, left out of "
                    u"the atlas\n",
                    {o.virtualWidth, o.virtualHeight, f.path, w, h}));
  } else if (o.gotVpag) {
    p.pageW = o.virtualWidth;
    p.pageH = o.virtualHeight;
  }
  // Has to follow the page check, because the offset is tested against the page that was accepted.
  // With no usable page, a 30 pixel wide picture at offset 5 needs 35 of 30 pixels, so the offset
  // is left out too. The sums are made in 64 bits, as a large offset plus the size could overflow
  // 32.
  if (o.gotOffs && o.offsUnit != 0) {
    warn(warnings, formatText(u"Warning: oFFs chunk of %s is not in pixels, left out of the "
                              u"atlas\n",
                              {f.path}));
  } else if (o.gotOffs && (o.offsetX < 0 || o.offsetY < 0 || int64_t{o.offsetX} + w > p.pageW ||
                           int64_t{o.offsetY} + h > p.pageH)) {
    warn(warnings, formatText(u"Warning: oFFs offset %d,%d of %s puts its %dx%d picture outside "
                              u"the %dx%d page, left out of the atlas\n",
                              {o.offsetX, o.offsetY, f.path, w, h, p.pageW, p.pageH}));
  } else if (o.gotOffs) {
    p.offX = o.offsetX;
    p.offY = o.offsetY;
  }
  return p;
}

// The frame's rectangle in the sheet always has positive sizes; a negative size in the map line
// says the picture stands there mirrored, which the loader undoes with flipX / flipY. Engines
// mirror the whole page, so a mirrored frame's offset is mirrored in its page too.
AtlasEntry entryFor(const AtlasFrame& f, Text key, std::vector<Text>* warnings) {
  const int32_t w = f.w < 0 ? -f.w : f.w;
  const int32_t h = f.h < 0 ? -f.h : f.h;
  const FramePage p = framePage(f, w, h, warnings);
  AtlasEntry e;
  e.key = std::move(key);
  e.x = f.x;
  e.y = f.y;
  e.w = w;
  e.h = h;
  // The mirrored offset is what remains on the far side: a 30 wide picture at 10 in a 100 wide
  // page gives 100 - 10 - 30 = 60.
  e.trimX = f.w < 0 ? p.pageW - p.offX - w : p.offX;
  e.trimY = f.h < 0 ? p.pageH - p.offY - h : p.offY;
  e.pageW = p.pageW;
  e.pageH = p.pageH;
  // A frame counts as trimmed when its page is larger than the picture or its offset is not zero;
  // mirroring alone does not make it so.
  e.trimmed = p.offX != 0 || p.offY != 0 || p.pageW != w || p.pageH != h;
  e.flipX = f.w < 0;
  e.flipY = f.h < 0;
  return e;
}

Text numbered(TextView key, int n) { return Text(key) + u"~" + formatText(u"%d", {n}); }

// The components of an absolute path: empty ones and "." left out, ".." taking back the one
// before it.
std::vector<TextView> components(TextView path, char16_t separator) {
  // The parts are views into `path`, which must outlive the result. On a system whose separator is
  // '/', a backslash stays part of the name.
  std::vector<TextView> out;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = at;
    while (end < path.size() && path[end] != u'/' && path[end] != separator) ++end;
    const TextView part = path.substr(at, end - at);
    if (part == u"..") {
      // A ".." with nothing before it is ignored, so /../a gives just a.
      if (!out.empty()) out.pop_back();
    } else if (!part.empty() && part != u".") {
      out.push_back(part);
    }
    at = end + 1;
  }
  return out;
}

bool sameComponent(TextView a, TextView b, bool folded) {
  // Equal lengths turn the folded prefix test into a folded comparison of the whole component.
  return folded ? a.size() == b.size() && startsWithFolded(a, b) : a == b;
}

}  // namespace

std::string referencedUtf8(TextView text, bool keepReferencesApart) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1])) {
      // A proper pair becomes one code point: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600,
      // all in hexadecimal. The low half is then skipped, or it would be written again as a lone
      // surrogate.
      appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
      ++i;
    } else if (keepReferencesApart && u == u'&' && text.substr(i + 1, 2) == u"#x") {
      // A name that really contains the text &#xDCE9; comes out as &#x0026;#xDCE9; while a lone
      // surrogate DCE9 comes out as &#xDCE9; so the two keys stay different. At the last character
      // substr gives an empty view, which does not match.
      out += "&#x0026;";
    } else if (isHigh(u) || isLow(u)) {
      std::snprintf(buf, sizeof buf, "&#x%04X;", static_cast<unsigned>(u));
      out += buf;
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::string jsonPathLiteral(TextView path) {
  return jsonStringLiteral(referencedUtf8(path, false));
}

std::string jsonKeyLiteral(TextView key) { return jsonStringLiteral(referencedUtf8(key, true)); }

std::vector<Text> frameKeys(std::span<const AtlasFrame* const> frames, char16_t separator) {
  std::vector<Text> keys;
  keys.reserve(frames.size());
  for (const AtlasFrame* f : frames) {
    // The start is limited to the path's length, since substr throws when it begins past the end;
    // such a frame gets an empty key.
    Text key(TextView(f->path).substr(std::min(f->keyStart, f->path.size())));
    std::replace(key.begin(), key.end(), separator, u'/');
    keys.push_back(std::move(key));
  }
  // Holds all the keys before any is renamed, so a new name cannot take one that a later frame has
  // by itself. For the keys a, a and a~2 the second becomes a~3, and the third keeps a~2.
  const std::set<Text> natural(keys.begin(), keys.end());
  std::set<Text> taken;
  for (Text& key : keys) {
    if (taken.count(key) != 0) {
      int n = 2;
      while (natural.count(numbered(key, n)) != 0 || taken.count(numbered(key, n)) != 0) ++n;
      key = numbered(key, n);
    }
    taken.insert(key);
  }
  return keys;
}

Text imagePathFrom(TextView atlas, TextView image, char16_t separator) {
  const bool windows = separator == u'\\';
  const std::vector<TextView> from = components(atlas, separator);
  const std::vector<TextView> to = components(image, separator);
  // Two Windows paths with different first components have no common folder to climb to, so no
  // relative path can join them.
  if (windows && (from.empty() || to.empty() || !sameComponent(from[0], to[0], true))) {
    Text whole(image);
    std::replace(whole.begin(), whole.end(), separator, u'/');
    return whole;
  }
  const size_t folders = from.empty() ? 0 : from.size() - 1;  // the atlas's own name left out
  size_t common = 0;
  // The image's last component is never counted as a common folder, so the result always keeps the
  // file name. Folders are compared without regard to case only on Windows.
  while (common < folders && common + 1 < to.size() &&
         sameComponent(from[common], to[common], windows)) {
    ++common;
  }
  Text out;
  // From /out/data/sheet.json to /out/img/sheet.png only "out" is common: one "../" leaves "data",
  // and the rest gives ../img/sheet.png.
  for (size_t i = common; i < folders; ++i) out += u"../";
  for (size_t i = common; i < to.size(); ++i) {
    out += to[i];
    if (i + 1 < to.size()) out += u'/';
  }
  return out;
}

void addAtlasFrameFields(JsonDocument& frame, const AtlasEntry& e) {
  // Room for the seven fields below besides those already there, such as the multi-atlas's
  // "filename", so that adding them does not move the members again.
  frame.get_ref<JsonDocument::object_t&>().reserve(frame.size() + 7);
  frame["frame"] = rect(e.x, e.y, e.w, e.h);
  frame["rotated"] = false;
  frame["trimmed"] = e.trimmed;
  frame["spriteSourceSize"] = rect(e.trimX, e.trimY, e.w, e.h);
  frame["sourceSize"] = size(e.pageW, e.pageH);
  // The flip fields are written only when true; a frame without them is not mirrored.
  if (e.flipX) frame["flipX"] = true;
  if (e.flipY) frame["flipY"] = true;
}

JsonDocument atlasMeta(const AtlasSheet& sheet) {
  JsonDocument meta = JsonDocument::object();
  meta["app"] = "kolamo";
  meta["version"] = KOLAMO_VERSION;
  meta["image"] = referencedUtf8(sheet.image, false);
  meta["format"] = sheet.rgba ? "RGBA8888" : "RGB888";
  meta["size"] = size(sheet.width, sheet.height);
  meta["scale"] = "1";
  return meta;
}

std::vector<AtlasEntry> atlasEntries(std::span<const AtlasFrame> frames, const AtlasSheet& sheet,
                                     std::vector<Text>* warnings) {
  // Holds views of the paths in `frames`, and `distinct` points at the frames themselves, so both
  // rely on the caller's frames staying in place during the call.
  std::set<TextView> named;
  std::vector<const AtlasFrame*> distinct;
  for (const AtlasFrame& f : frames) {
    if (named.insert(f.path).second) distinct.push_back(&f);
  }
  std::vector<Text> keys = frameKeys(distinct, sheet.separator);
  std::vector<AtlasEntry> entries;
  entries.reserve(distinct.size());
  for (size_t i = 0; i < distinct.size(); ++i) {
    // keys[i] belongs to distinct[i], as frameKeys returns one key per frame in the same order;
    // each key is moved out once.
    entries.push_back(entryFor(*distinct[i], std::move(keys[i]), warnings));
  }
  return entries;
}

std::string atlasJson(std::span<const AtlasFrame> frames, const AtlasSheet& sheet,
                      std::vector<Text>* warnings) {
  JsonDocument hash = JsonDocument::object();
  // frameKeys gives distinct keys, which referencedUtf8 keeps apart, so each frame is appended
  // without the search for an earlier member of its name that ordered_json's objects make (one
  // that walks every member, which would make a sheet of many frames slow).
  auto& members =
      static_cast<JsonDocument::object_t::Container&>(hash.get_ref<JsonDocument::object_t&>());
  for (const AtlasEntry& e : atlasEntries(frames, sheet, warnings)) {
    JsonDocument frame = JsonDocument::object();
    addAtlasFrameFields(frame, e);
    members.emplace_back(referencedUtf8(e.key, true), std::move(frame));
  }
  JsonDocument doc = JsonDocument::object();
  doc["frames"] = std::move(hash);
  doc["meta"] = atlasMeta(sheet);
  return jsonText(doc) + "\n";
}

std::string multiAtlasJson(std::span<const AtlasPage> pages) {
  JsonDocument textures = JsonDocument::array();
  // Shared by all pages, as the keys have to be distinct across the whole document and not just
  // within one texture.
  std::set<Text> taken;
  for (const AtlasPage& page : pages) {
    JsonDocument frames = JsonDocument::array();
    // The entry is a copy, so a new key does not change the page's own list.
    for (AtlasEntry e : page.entries) {
      if (taken.count(e.key) != 0) {
        // Only keys already written are looked at, unlike in frameKeys. If a is taken and a page
        // brings a and a~2, the first becomes a~2 and the second, now taken itself, a~2~2.
        int n = 2;
        while (taken.count(numbered(e.key, n)) != 0) ++n;
        e.key = numbered(e.key, n);
      }
      taken.insert(e.key);
      JsonDocument frame = JsonDocument::object();
      frame["filename"] = referencedUtf8(e.key, true);
      addAtlasFrameFields(frame, e);
      frames.push_back(std::move(frame));
    }
    JsonDocument texture = JsonDocument::object();
    texture["image"] = referencedUtf8(page.image, false);
    texture["format"] = page.rgba ? "RGBA8888" : "RGB888";
    texture["size"] = size(page.width, page.height);
    texture["scale"] = 1;
    texture["frames"] = std::move(frames);
    textures.push_back(std::move(texture));
  }
  // Image, format, size and scale stand in each texture here, so meta keeps only the program's
  // name and version.
  JsonDocument meta = JsonDocument::object();
  meta["app"] = "kolamo";
  meta["version"] = KOLAMO_VERSION;
  JsonDocument doc = JsonDocument::object();
  doc["textures"] = std::move(textures);
  doc["meta"] = std::move(meta);
  return jsonText(doc) + "\n";
}

namespace {

// Writes `text` through the file opened before the run (opening `path` now without one); a
// failure prints its line and sets the code, 20 or 30, without ending the run.
void writeAtlasText(Kolamo& k, std::unique_ptr<OutputFile> file, TextView path,
                    const std::string& text) {
  // The function owns `file`, so it is released on every return. The commit runs only after a
  // complete write.
  if (!file) file = k.platform.createReplacement(path);
  if (!file) {
    k.console.print(u"Can't open output file %s - fatal error.\n", {path});
    setWriteFailure(k, ExitCode::outputNotCreated);
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (!file->write(std::span<const uint8_t>(bytes, text.size())) || !file->commit()) {
    k.console.print(u"Write to atlas file failed.\n");
    setWriteFailure(k, ExitCode::outputNotWritten);
  }
}

}  // namespace

void writeMultiAtlasFile(Kolamo& k) {
  const Text path = multiAtlasPath(k.settings.atlasPath);
  const std::string json = multiAtlasJson(k.atlasPages);
  // Moving the file out empties the slot; `path` is still needed for the error line and for
  // opening the file when the slot was empty.
  writeAtlasText(k, std::move(k.outputs.multiAtlas), path, json);
}

void writeAtlasFile(Kolamo& k) {
  const Settings& s = k.settings;
  const Text atlasPath = atlasPathNow(k);
  const Text outputPath = outputPathNow(k);
  const bool png = hasPngName(outputPath);
  const char16_t separator = k.platform.pathSeparator();
  // Both paths are made absolute first, because imagePathFrom compares them component by component
  // from the root.
  const Text image = imagePathFrom(k.platform.absolutePath(atlasPath),
                                   k.platform.absolutePath(outputPath), separator);
  // Without a positive width and height recorded for the sheet, the size comes from areaSize
  // instead.
  const bool written = k.sheetWidth > 0 && k.sheetHeight > 0;
  const AreaSize output = areaSize(k);
  // The sheet only views `image`, which therefore has to live until the document is built. rgba
  // needs both a PNG name and pinkAlpha.
  const AtlasSheet sheet{image, written ? k.sheetWidth : output.width,
                         written ? k.sheetHeight : output.height, png && s.pinkAlpha, separator};
  std::vector<Text> warnings;
  const std::string json = atlasDocument(s.frameFormat, k.atlas.frames, sheet, &warnings);
  // Printed through "%s", as a path inside the line may itself contain a '%'.
  for (const Text& line : warnings) k.console.print(u"%s", {line});
  if (s.pages) {
    // The multi-atlas lists its pages relative to its own folder, so the path is worked out from
    // its name and not from the page's atlas.
    const Text fromMulti = imagePathFrom(k.platform.absolutePath(multiAtlasPath(s.atlasPath)),
                                         k.platform.absolutePath(outputPath), separator);
    // The entries are built a second time without a warning list, as the lines for this page have
    // been printed above. The page is recorded before its own atlas is written, so it is listed
    // even when that write fails.
    k.atlasPages.push_back(
        {fromMulti, sheet.width, sheet.height, sheet.rgba, atlasEntries(k.atlas.frames, sheet)});
  }
  // Emptying the slot matters with pages: openPageOutputs opens the next page's atlas only when no
  // file is left there.
  writeAtlasText(k, std::move(k.outputs.atlas), atlasPath, json);
}

}  // namespace kolamo
