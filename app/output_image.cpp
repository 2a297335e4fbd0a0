#include "app/output_image.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/png_output.h"
#include "app/state.h"
#include "platform/bmp_file.h"

namespace kolamo {
namespace {

// The writes read outputWidth x outputHeight pixels: a buffer of another size cannot be written.
bool coversOutput(bool exists, int32_t width, int32_t height, const Settings& s) {
  return exists && width == s.outputWidth && height == s.outputHeight;
}

}  // namespace

void refuseOversizedOutput(Kolamo& k) {
  const Settings& s = k.settings;
  if (s.serverMode || hasPngName(s.outputPath) ||
      bmpCanHold(s.outputWidth, s.outputHeight, 24, 0)) {
    return;
  }
  k.console.print(u"Write to file failed - fatal error.\n");
  k.setErrorCode(ExitCode::outputNotWritten);
  errorExit(k, k.errorCode);
}

void writeOutputImage(Kolamo& k) {
  const Settings& s = k.settings;
  std::unique_ptr<OutputFile> file = std::move(k.outputs.output);
  if (!file) file = k.platform.createReplacement(s.outputPath);
  if (!file) {
    k.console.print(u"Can't open output file %s - fatal error.\n", {s.outputPath});
    setWriteFailure(k, ExitCode::outputNotCreated);
    k.canvas.release();
    errorExit(k, k.errorCode);
    return;
  }
  // Without a canvas (no picture was drawn) there is nothing to write: the write fails, and the
  // previous file stays as it was.
  bool written = false;
  if (coversOutput(k.canvas.exists(), k.canvas.width, k.canvas.height, s)) {
    const uint8_t* pixels = k.canvas.pixels.data();
    written =
        (hasPngName(s.outputPath)
             ? writePng(*file, pixels, s.outputWidth, s.outputHeight, s.pinkAlpha)
             : writeBmp(*file, pixels, s.outputWidth, s.outputHeight, s.outputWidth * 3, 24, {})) &&
        file->commit();
  }
  if (!written) {
    k.console.print(u"Write to file failed - fatal error.\n");
    setWriteFailure(k, ExitCode::outputNotWritten);
    errorExit(k, k.errorCode);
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
  } else if (coversOutput(true, k.fill.width, k.fill.height, s)) {
    std::array<uint8_t, 1024> palette;
    palette.fill(255);
    palette[0] = palette[1] = palette[2] = palette[3] = 0;
    written = writeBmp(*file, k.fill.bytes.data(), s.outputWidth, s.outputHeight, s.outputWidth, 8,
                       palette) &&
              file->commit();
  }
  if (!written) k.console.print(u"Failed to write fill buffer.\n");
}

}  // namespace kolamo
