// The chunk walk reads a 16-byte window per chunk (length, type, first 8 data bytes) and never the
// chunk data in full. It behaves like a stream whose end-of-file indicator is set by a short read:
// the window that ran past the end is still looked at, and the walk stops after it.
#include "decode/png_offsets_reader.h"

#include <array>
#include <cstring>

namespace kolamo {
namespace {

using Window = std::array<uint8_t, 16>;

// Positions are file offsets of a signed 32-bit stream: a next chunk beyond ends the walk.
constexpr int64_t kLastPosition = 0x7FFFFFFF;

int32_t bigEndian(const Window& w, size_t at) {
  const uint32_t v = (uint32_t{w[at]} << 24) | (uint32_t{w[at + 1]} << 16) |
                     (uint32_t{w[at + 2]} << 8) | uint32_t{w[at + 3]};
  return static_cast<int32_t>(v);
}

// Fills the window from `position` (missing bytes 0); false when the read came up short.
bool readWindow(InputFile& file, int64_t position, Window& window) {
  window.fill(0);
  return file.readAt(static_cast<uint64_t>(position), window) == window.size();
}

bool isType(const Window& w, const char* type) { return std::memcmp(&w[4], type, 4) == 0; }

void note(Console* console, const char16_t* message) {
  if (console != nullptr) console->print(message);
}

// The unit byte follows the two numbers, just past the window; it is read on its own (for the
// atlas alone), so the walk and its end stay those of the window.
uint8_t unitByte(InputFile& file, int64_t position, int32_t length) {
  if (length < 9) return kUnknownUnit;
  uint8_t unit = kUnknownUnit;
  if (file.readAt(static_cast<uint64_t>(position) + 16, std::span<uint8_t>(&unit, 1)) != 1) {
    return kUnknownUnit;
  }
  return unit;
}

// `file` is null when the units are not wanted.
void takeChunk(const Window& w, InputFile* file, int64_t position, Console* console,
               PngOffsets& offsets) {
  const int32_t length = bigEndian(w, 0);
  if (isType(w, "oFFs")) {
    offsets.offsetX = bigEndian(w, 8);
    offsets.offsetY = bigEndian(w, 12);
    if (file != nullptr) offsets.offsUnit = unitByte(*file, position, length);
    note(console, u"Got oFFs chunk\n");
    offsets.gotOffs = true;
  }
  if (isType(w, "vpAg")) {
    offsets.virtualWidth = bigEndian(w, 8);
    offsets.virtualHeight = bigEndian(w, 12);
    if (file != nullptr) offsets.vpagUnit = unitByte(*file, position, length);
    note(console, u"Got vpAg chunk\n");
    offsets.gotVpag = true;
  }
}

// The walk itself; messages go to `console` unless it is null, and only a quiet walk reads the
// units.
void walkChunks(Platform& platform, Console* console, TextView path, PngOffsets& offsets) {
  const std::unique_ptr<InputFile> file = platform.openInput(path);
  if (!file) {
    note(console, u"Couldn't check for virtual page information.\n");
    return;
  }
  Window window;
  bool complete = readWindow(*file, 0, window);
  if (window[1] != 'P' || window[2] != 'N' || window[3] != 'G') return;
  int64_t position = 8;
  while (complete) {
    complete = readWindow(*file, position, window);
    const int32_t length = bigEndian(window, 0);
    if (length < 1) return;
    takeChunk(window, console == nullptr ? file.get() : nullptr, position, console, offsets);
    position += int64_t{length} + 12;
    if (position > kLastPosition) return;
  }
}

}  // namespace

void readPngOffsets(Platform& platform, Console& console, TextView mapPath, TextView path,
                    PngOffsets& offsets) {
  if (!mapPath.empty()) walkChunks(platform, &console, path, offsets);
}

void readPngOffsetsQuietly(Platform& platform, TextView path, PngOffsets& offsets) {
  walkChunks(platform, nullptr, path, offsets);
}

}  // namespace kolamo
