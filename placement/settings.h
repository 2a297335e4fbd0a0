// Every option value with its default. Filled once by parseCommandLine and never reset.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "decode/decode_picture.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace kolamo {

// How a picture alone in its region covers it: at the top-left corner as fitted, centred as
// fitted (centre), cut centred to cover it all (fill), or centred over a blurred copy of itself
// that covers the rest (blurfill).
enum class RegionCover { topLeft, centre, fill, blurFill };

// The layout of the atlas file (frameformat=): TexturePacker's JSON hash or array, the libGDX /
// Spine text atlas, or a CSS sprite sheet.
enum class FrameFormat { hash, array, libgdx, css };

struct Settings {
  Text outputPath;
  bool outputPathGiven = false;  // outfile= was given: the default output is never looked for
  Text fillBufferPath;
  Text mapPath;
  Text atlasPath;  // atlas=: the JSON atlas of the sheet; empty for none
  FrameFormat frameFormat = FrameFormat::hash;
  std::optional<Text> hQuadrants;  // present (possibly empty) once hquadrants= was given
  std::optional<Text> vQuadrants;

  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t minInputWidth = 0;
  int32_t minInputHeight = 0;
  int32_t minMosaicWidth = 160;
  int32_t minMosaicHeight = 120;
  int32_t maxMosaicWidth = 999999;
  int32_t maxMosaicHeight = 999999;
  int32_t maxScale = 99999;  // -1: pictures are not scaled (noscale)
  int32_t minScale = 0;
  int32_t maxErrors = 6;
  int32_t fileDelayMs = 0;
  int64_t targetWindow = 0;
  uint32_t backgroundColour = 0;  // 0x00RRGGBB; bit 31: take it from the run's first picture
  bool backgroundGiven = false;   // bgcolour=: every region of a run shows it, not only the first
  RegionCover regionCover = RegionCover::topLeft;
  // monitorlayout=: the monitors given by hand, moved so that the first (the primary) is at (0, 0).
  std::vector<MonitorRect> monitorLayout;
  // monitorpath=N:FOLDER: the folders whose pictures monitor N takes instead of path='s.
  struct MonitorFolder {
    int32_t monitor = 0;
    Text folder;
  };
  std::vector<MonitorFolder> monitorFolders;
  int32_t captionMode = 0;       // bit 0 filename, bit 1 alwaysfilename
  std::optional<uint32_t> seed;  // seed=: the generator's start instead of the clock's
  int32_t everySeconds = 0;      // every=: a server that also runs this long after each run
  int32_t padding = 0;  // padding=: the least space between two pictures and to the sheet's edge
  int32_t extrude = 0;  // extrude=: how far each picture's edge pixels are repeated outward

  bool mosaic = false;
  bool stretchLast = false;
  bool randomFill = false;
  bool sequential = false;
  bool firstFill = false;
  bool noDupes = false;
  bool checkFlip = false;
  bool force43 = false;
  bool randomSize = false;
  bool randomQuads = false;
  bool skipBlank = false;
  bool firstFile = false;
  bool pinkAlpha = false;
  bool vexaSpacing = false;
  bool stopOnError = false;
  bool biggestFirst = false;
  bool smallestFirst = false;
  bool bigXFirst = false;
  bool smallXFirst = false;
  bool bigYFirst = false;
  bool smallYFirst = false;
  bool monitors = false;
  bool needOffs = false;
  bool needVpag = false;
  bool yesIMeanIt = false;
  bool serverMode = false;
  bool returnCount = false;
  bool returnFailed = false;
  bool requireColour = false;
  bool setWallpaper = false;
  bool trim = false;          // key-colour borders cut away before a picture is placed
  bool shrink = false;        // the sheet is written cut to its used part
  bool powerOfTwo = false;    // pot: the written sheet's sides are powers of two
  bool pages = false;         // a picture that fits nowhere starts a new page of the sheet
  bool shuffle = false;       // no picture again before all were shown, across runs and restarts
  bool autorotate = false;    // pictures are turned as their orientation tag says
  bool colourManage = false;  // embedded colour profiles are converted to sRGB
  bool moreFormats = false;   // the scan takes WebP, HEIF and AVIF files, the decoder reads them

  bool noScale() const { return maxScale == -1; }
};

// How far each picture is kept from the edges of the free space it is drawn into, and so from
// every other picture and the sheet's edge: the padding, or twice the extrusion when that is
// more, so that two pictures' extrusions never meet. 0 without padding.
inline int32_t pictureSpacing(const Settings& s) {
  return s.padding > 2 * s.extrude ? s.padding : 2 * s.extrude;
}

// What the photo keywords ask of the decoder.
inline PhotoOptions photoOptions(const Settings& s) {
  return {s.autorotate, s.colourManage, s.moreFormats};
}

}  // namespace kolamo
