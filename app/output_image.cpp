#include "app/output_image.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

#include "app/png_output.h"
#include "app/state.h"
#include "platform/bmp_file.h"

namespace kolamo {
namespace {

// The writes read the output's pixels: a buffer of another size cannot be written.
bool coversOutput(bool exists, int32_t width, int32_t height, const AreaSize& output) {
  return exists && width == output.width && height == output.height;
}

int32_t powerOfTwoAtLeast(int32_t n) {
  int64_t p = 1;
  while (p < n) p *= 2;
  return static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
}

// The marked part of the fill buffer, from the top-left corner: 0 x 0 when nothing is marked.
std::pair<int32_t, int32_t> usedExtent(const FillBuffer& fill) {
  int32_t right = 0, bottom = 0;
  for (int32_t y = 0; y < fill.height; ++y) {
    const uint8_t* row = fill.row(y);
    int32_t last = fill.width;
    while (last > 0 && row[last - 1] == 0) --last;
    if (last == 0) continue;
    right = std::max(right, last);
    bottom = y + 1;
  }
  return {right, bottom};
}

// The picture as written: the canvas cut to (or widened to) width x height, the part beyond the
// canvas in the background colour.
Buffer resizedCanvas(const Canvas& canvas, int32_t width, int32_t height, uint32_t background) {
  const size_t row = static_cast<size_t>(width) * 3;
  Buffer out = allocateBuffer(row * static_cast<size_t>(height), BufferStart::unwritten);
  if (!out) return out;
  const uint8_t rgb[3] = {static_cast<uint8_t>((background >> 16) & 255),
                          static_cast<uint8_t>((background >> 8) & 255),
                          static_cast<uint8_t>(background & 255)};
  const int32_t kept = std::min(width, static_cast<int32_t>(canvas.width));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* to = out.data() + static_cast<size_t>(y) * row;
    int32_t x = 0;
    if (y < static_cast<int32_t>(canvas.height)) {
      std::memcpy(to, canvas.at(0, y), static_cast<size_t>(kept) * 3);
      x = kept;
    }
    for (; x < width; ++x) std::memcpy(to + static_cast<size_t>(x) * 3, rgb, 3);
  }
  return out;
}

}  // namespace

SheetSize writtenSheetSize(const Settings& s, const AreaSize& output, const FillBuffer& fill) {
  SheetSize size{output.width, output.height};
  if (s.shrink && fill.exists() && fill.width == output.width && fill.height == output.height) {
    const auto [right, bottom] = usedExtent(fill);
    // The padding (with the extrusion in it) beyond the last pictures belongs to the sheet.
    const int32_t spacing = pictureSpacing(s);
    if (right > 0 && bottom > 0) {
      size = {static_cast<int32_t>(std::min<int64_t>(int64_t{right} + spacing, output.width)),
              static_cast<int32_t>(std::min<int64_t>(int64_t{bottom} + spacing, output.height))};
    }
  }
  if (s.powerOfTwo) size = {powerOfTwoAtLeast(size.width), powerOfTwoAtLeast(size.height)};
  return size;
}

void refuseOversizedOutput(Kolamo& k) {
  const Settings& s = k.settings;
  const AreaSize output = areaSize(k);
  if (s.serverMode || hasPngName(s.outputPath) || bmpCanHold(output.width, output.height, 24, 0)) {
    return;
  }
  reportAndEnd(k, ExitCode::outputNotWritten, FailureCode::keepsEarlier,
               u"Write to file failed - fatal error.\n");
}

void writeOutputImage(Kolamo& k) {
  const Settings& s = k.settings;
  const Text path = outputPathNow(k);
  std::unique_ptr<OutputFile> file = std::move(k.outputs.output);
  if (!file) file = k.platform.createReplacement(path);
  if (!file) {
    k.canvas.release();
    reportAndEnd(k, ExitCode::outputNotCreated, FailureCode::replaces,
                 u"Can't open output file %s - fatal error.\n", {path});
    return;
  }
  // Without a canvas (no picture was drawn) there is nothing to write: the write fails, and the
  // previous file stays as it was.
  bool written = false;
  const AreaSize output = areaSize(k);
  if (coversOutput(k.canvas.exists(), k.canvas.width, k.canvas.height, output)) {
    // shrink and pot write the sheet at another size; the canvas itself stays the output's.
    const SheetSize size = writtenSheetSize(s, output, k.fill);
    Buffer resized;
    const uint8_t* pixels = k.canvas.pixels.data();
    if (size.width != output.width || size.height != output.height) {
      k.console.print(u"Writing the sheet at %d x %d\n", {size.width, size.height});
      resized = resizedCanvas(k.canvas, size.width, size.height, backgroundColour(s, k));
      pixels = resized.data();
    }
    k.sheetWidth = size.width;
    k.sheetHeight = size.height;
    written = pixels != nullptr &&
              (hasPngName(path)
                   ? writePng(*file, pixels, size.width, size.height, s.pinkAlpha)
                   : writeBmp(*file, pixels, size.width, size.height, size.width * 3, 24, {})) &&
              file->commit();
  }
  if (!written) {
    reportAndEnd(k, ExitCode::outputNotWritten, FailureCode::replaces,
                 u"Write to file failed - fatal error.\n");
  }
}

void writeFillBufferImage(Kolamo& k) {
  const Settings& s = k.settings;
  std::unique_ptr<OutputFile> file = std::move(k.outputs.fill);
  // One that could not be opened before the run was reported then.
  if (std::exchange(k.outputs.fillRefused, false)) return;
  if (!file) file = k.platform.createReplacement(s.fillBufferPath);
  if (!file) {
    k.console.print(u"Failed to write fill buffer.\n");
    return;
  }
  // Without a fill buffer (the monitor layout releases its own) the write fails quietly and
  // the dump is left empty, so it never shows an older run; a buffer of another size is not
  // read and the file is left as it was. A file that could not be completed is reported.
  bool written = true;
  if (!k.fill.exists()) {
    written = file->commit();
  } else if (const AreaSize output = areaSize(k);
             coversOutput(true, k.fill.width, k.fill.height, output)) {
    std::array<uint8_t, 1024> palette;
    palette.fill(255);
    palette[0] = palette[1] = palette[2] = palette[3] = 0;
    written = writeBmp(*file, k.fill.bytes.data(), output.width, output.height, output.width, 8,
                       palette) &&
              file->commit();
  }
  if (!written) k.console.print(u"Failed to write fill buffer.\n");
}

}  // namespace kolamo
