#include "placement/map_file.h"

#include <cstdio>

namespace kolamo {
namespace {

void appendReference(std::string& out, char32_t codePoint) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "&#x%04X;", static_cast<unsigned>(codePoint));
  out += buf;
}

// True when the path holds "&#x" at `i`: text that a reader would take for a reference.
bool referenceLike(TextView path, size_t i) { return path.substr(i, 3) == u"&#x"; }

// One byte per character in the Latin-1 range; what cannot be one byte becomes a character
// reference, the lone surrogates that stand for raw bytes of an OS file name included (a raw
// byte would read back as the Latin-1 character of the same value). An "&" that begins "&#x"
// in the name itself is written as a reference too, so every reference in a line is one and a
// reader turns the line back into exactly the name.
void appendPath(std::string& out, TextView path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t unit = path[i];
    if (unit <= 0xFF && !(unit == u'&' && referenceLike(path, i))) {
      out += static_cast<char>(unit);
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
               path[i + 1] <= 0xDFFF) {
      const char32_t high = unit - 0xD800u;
      const char32_t low = path[i + 1] - 0xDC00u;
      appendReference(out, 0x10000 + (high << 10) + low);
      ++i;
    } else {
      appendReference(out, unit);
    }
  }
}

void appendNumber(std::string& out, int32_t value) {
  // The longest result, |-2147483648, needs 12 characters and the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "|%d", static_cast<int>(value));
  out += buf;
}

}  // namespace

std::string mapLineBytes(TextView path, int32_t x, int32_t y, int32_t w, int32_t h,
                         const PngOffsets& offsets) {
  std::string line;
  line.reserve(path.size() + 64);
  appendPath(line, path);
  for (int32_t value : {x, y, w, h, offsets.virtualWidth, offsets.virtualHeight, offsets.offsetX,
                        offsets.offsetY}) {
    appendNumber(line, value);
  }
  line += "\r\n";
  return line;
}

void appendMapLine(std::string& lines, TextView mapPath, TextView path, int32_t x, int32_t y,
                   int32_t w, int32_t h, const PngOffsets& offsets) {
  if (mapPath.empty()) return;
  lines += mapLineBytes(path, x, y, w, h, offsets);
}

void reportMissingChunks(Console& console, const Settings& settings, const PngOffsets& offsets,
                         RunStats& stats) {
  // The two checks are independent: a picture lacking both required chunks adds 2 to failed.
  if (settings.needVpag && !offsets.gotVpag) {
    console.print(u"Error: Did not get mandatory vpAg chunk\n");
    ++stats.failed;
  }
  if (settings.needOffs && !offsets.gotOffs) {
    console.print(u"Error: Did not get mandatory oFFs chunk\n");
    ++stats.failed;
  }
}

}  // namespace kolamo
