#include "app/sheet_atlas.h"

#include <cstdio>
#include <set>

#include "app/png_output.h"
#include "app/state.h"

namespace kolamo {
namespace {

void appendEscaped(std::string& out, char32_t c) {
  char buf[16];
  if (c == u'"' || c == u'\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20) {
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
    out += buf;
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    std::snprintf(buf, sizeof buf, "&#x%04X;", static_cast<unsigned>(c));
    out += buf;
  } else {
    appendUtf8(out, c);
  }
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void appendRect(std::string& out, const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "\"%s\": {\"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d}", name,
                static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
  out += buf;
}

void appendSize(std::string& out, const char* name, int32_t w, int32_t h) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "\"%s\": {\"w\": %d, \"h\": %d}", name, static_cast<int>(w),
                static_cast<int>(h));
  out += buf;
}

// The frame's rectangle in the sheet always has positive sizes; a negative size in the map line
// says the picture stands there mirrored, which the loader undoes with flipX / flipY. The virtual
// canvas comes from oFFs and vpAg; without them the frame is its own source.
void appendFrame(std::string& out, const AtlasFrame& f) {
  const int32_t w = f.w < 0 ? -f.w : f.w;
  const int32_t h = f.h < 0 ? -f.h : f.h;
  const PngOffsets& o = f.offsets;
  const int32_t offX = o.gotOffs ? o.offsetX : 0;
  const int32_t offY = o.gotOffs ? o.offsetY : 0;
  const int32_t sourceW = o.gotVpag ? o.virtualWidth : w;
  const int32_t sourceH = o.gotVpag ? o.virtualHeight : h;
  const bool trimmed = offX != 0 || offY != 0 || sourceW != w || sourceH != h;
  out += "    " + jsonPathLiteral(f.path) + ": {";
  appendRect(out, "frame", f.x, f.y, w, h);
  out += ", \"rotated\": false, \"trimmed\": ";
  out += trimmed ? "true" : "false";
  out += ", ";
  appendRect(out, "spriteSourceSize", offX, offY, w, h);
  out += ", ";
  appendSize(out, "sourceSize", sourceW, sourceH);
  if (f.w < 0) out += ", \"flipX\": true";
  if (f.h < 0) out += ", \"flipY\": true";
  out += "}";
}

}  // namespace

std::string jsonPathLiteral(TextView path) {
  std::string out = "\"";
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t u = path[i];
    if (isHigh(u) && i + 1 < path.size() && isLow(path[i + 1])) {
      appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (path[i + 1] - 0xDC00u));
      ++i;
    } else {
      appendEscaped(out, u);
    }
  }
  out += '"';
  return out;
}

TextView fileNameOf(TextView path) {
  const size_t cut = path.find_last_of(u"/\\");
  return cut == TextView::npos ? path : path.substr(cut + 1);
}

std::string atlasJson(std::span<const AtlasFrame> frames, const AtlasSheet& sheet) {
  std::string out = "{\n  \"frames\": {";
  std::set<TextView> named;
  const char* separator = "\n";
  for (const AtlasFrame& f : frames) {
    if (!named.insert(f.path).second) continue;
    out += separator;
    appendFrame(out, f);
    separator = ",\n";
  }
  out += named.empty() ? "},\n" : "\n  },\n";
  out += "  \"meta\": {\"app\": \"kolamo\", \"image\": " + jsonPathLiteral(sheet.image);
  out += sheet.rgba ? ", \"format\": \"RGBA8888\", " : ", \"format\": \"RGB888\", ";
  appendSize(out, "size", sheet.width, sheet.height);
  out += ", \"scale\": \"1\"}\n}\n";
  return out;
}

void writeAtlasFile(Kolamo& k) {
  const Settings& s = k.settings;
  const bool png = hasPngName(s.outputPath);
  const AtlasSheet sheet{fileNameOf(s.outputPath), s.outputWidth, s.outputHeight,
                         png && s.pinkAlpha};
  const std::string json = atlasJson(k.atlas.frames, sheet);
  std::unique_ptr<OutputFile> file = std::move(k.outputs.atlas);
  if (!file) file = k.platform.createReplacement(s.atlasPath);
  if (!file) {
    k.console.print(u"Can't open output file %s - fatal error.\n", {s.atlasPath});
    setWriteFailure(k, ExitCode::outputNotCreated);
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(json.data());
  if (!file->write(std::span<const uint8_t>(bytes, json.size())) || !file->commit()) {
    k.console.print(u"Write to atlas file failed.\n");
    setWriteFailure(k, ExitCode::outputNotWritten);
  }
}

}  // namespace kolamo
