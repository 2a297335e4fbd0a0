#include "app/output_image.h"

#include <array>

#include "app/state.h"

namespace kolamo {
namespace {

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> encodeBmp(const uint8_t* source, int32_t width, int32_t height,
                               int32_t stride, int bitsPerPixel,
                               std::span<const uint8_t> palette) {
  const uint64_t rowSize = (uint64_t(width) * bitsPerPixel + 31) / 32 * 4;
  const uint64_t paletteBytes = palette.size();
  const uint64_t headerBytes = 54 + paletteBytes;
  const uint64_t imageBytes = rowSize * uint64_t(height);
  std::vector<uint8_t> out(static_cast<size_t>(headerBytes + imageBytes), 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, static_cast<uint32_t>(headerBytes + imageBytes));
  put32(out, 10, static_cast<uint32_t>(headerBytes));
  put32(out, 14, 40);
  put32(out, 18, static_cast<uint32_t>(width));
  put32(out, 22, static_cast<uint32_t>(height));
  put16(out, 26, 1);
  put16(out, 28, static_cast<uint32_t>(bitsPerPixel));
  put32(out, 34, static_cast<uint32_t>(imageBytes));
  const uint32_t colours = static_cast<uint32_t>(paletteBytes / 4);
  put32(out, 46, colours);
  put32(out, 50, colours);
  std::copy(palette.begin(), palette.end(), out.begin() + 54);
  for (int32_t y = 0; y < height; ++y) {
    // The last source row is stored first: a positive height means bottom-up rows.
    const uint8_t* src = source + size_t(height - 1 - y) * size_t(stride);
    uint8_t* dst = out.data() + headerBytes + rowSize * uint64_t(y);
    if (bitsPerPixel == 24) {
      for (int32_t x = 0; x < width; ++x) {
        dst[x * 3] = src[x * 3 + 2];
        dst[x * 3 + 1] = src[x * 3 + 1];
        dst[x * 3 + 2] = src[x * 3];
      }
    } else {
      std::copy(src, src + width, dst);
    }
  }
  return out;
}

void writeOutputImage(Kolamo& k) {
  const Settings& s = k.settings;
  auto file = k.platform.createReplacement(s.outputPath);
  if (!file) {
    k.console.print(u"Can't open output file %s - fatal error.\n", {s.outputPath});
    k.setErrorCode(20);
    k.canvas.release();
    errorExit(k, k.errorCode);
    return;
  }
  // Without a canvas (no picture was drawn) there is nothing to write: the write fails, and the
  // previous file stays as it was.
  bool written = false;
  if (k.canvas.exists()) {
    const std::vector<uint8_t> bmp = encodeBmp(k.canvas.pixels.data(), s.outputWidth,
                                               s.outputHeight, s.outputWidth * 3, 24, {});
    written = file->write(bmp) && file->commit();
  }
  if (!written) {
    k.console.print(u"Write to file failed - fatal error.\n");
    k.setErrorCode(30);
    errorExit(k, k.errorCode);
  }
}

void writeFillBufferImage(Kolamo& k) {
  const Settings& s = k.settings;
  auto file = k.platform.createReplacement(s.fillBufferPath);
  if (!file) {
    k.console.print(u"Failed to write fill buffer.\n");
    return;
  }
  // Without a fill buffer (the monitor layout releases its own) the write fails quietly and
  // the file is left as it was.
  if (!k.fill.exists()) return;
  std::array<uint8_t, 1024> palette;
  palette.fill(255);
  palette[0] = palette[1] = palette[2] = palette[3] = 0;
  const std::vector<uint8_t> bmp = encodeBmp(k.fill.bytes.data(), s.outputWidth, s.outputHeight,
                                             s.outputWidth, 8, palette);
  if (file->write(bmp)) file->commit();
}

void setDesktopWallpaper(Kolamo& k) { k.platform.setWallpaper(k.settings.outputPath); }

bool sourceShowsOutput(TextView source, TextView path) {
  if (path.empty()) return false;
  const size_t start = source.find(path[0]);
  if (start == TextView::npos) return false;
  return source.substr(start, path.size()) == path;
}

void refreshActiveDesktop(Kolamo& k) {
  auto desktop = k.platform.openActiveDesktop();
  if (!desktop) return;
  k.console.print(u"Active desktop refresh...\n");
  const int count = desktop->itemCount();
  k.console.print(u"%d items...\n", {count});
  ActiveDesktop::Item item;
  for (int i = 0; i < count; ++i) {
    if (!desktop->item(i, item)) continue;
    if (item.componentType == 1 && sourceShowsOutput(item.source, k.settings.outputPath)) {
      k.console.print(u"Changed one...\n");
      desktop->markItemDirty(i);
    }
  }
  desktop->applyAll();
}

}  // namespace kolamo
