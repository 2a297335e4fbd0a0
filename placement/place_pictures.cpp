#include "placement/place_pictures.h"

#include <algorithm>
#include <array>
#include <climits>

#include "decode/png_offsets_reader.h"
#include "layout/free_space_search.h"
#include "placement/atlas_frames.h"
#include "placement/caption.h"
#include "placement/choice_rules.h"
#include "placement/composition.h"
#include "placement/decode_ahead.h"
#include "placement/draw_picture.h"
#include "placement/duplicate_search.h"
#include "placement/map_file.h"
#include "placement/picture_tests.h"
#include "placement/streamed_picture.h"
#include "placement/trim_borders.h"

namespace kolamo {
namespace {

constexpr int32_t kCaptionMinWidth = 320;
constexpr int32_t kMaxFileDelayMs = 10000;

enum class Outcome { retry, drawn, duplicate, regionFull, stop, end };

// An attempt's outcome, with the status that ends the run when the outcome is `end`.
struct Attempt {
  Outcome outcome;
  RunStatus status;
  Attempt(Outcome o) : outcome(o) {}                          // NOLINT: an outcome alone goes on
  Attempt(RunStatus s) : outcome(Outcome::end), status(s) {}  // NOLINT
};

bool terminateSignalled(Composition& k) {
  if (!k.settings.serverMode || !k.events.terminate) return false;
  const std::array<NamedEvent*, 1> events{k.events.terminate.get()};
  size_t which = 0;
  return k.platform.waitForAny(events, 0, which) == WaitResult::signalled;
}

void chooseStartIndex(Composition& k) {
  switch (
      chooseStart(k.settings, k.pictures, k.pictures.listCursor, k.loop.vexaSpacing, k.random)) {
    case StartRule::spacingStart:
      k.console.print(u"Vexa Spacing enabled - starting with out-41\n");
      break;
    case StartRule::spacingMissing:
      k.console.print(u"* Could not find out-41 -- disabling Vexa Spacing.\n");
      break;
    case StartRule::spacingComplete:
      k.console.print(u"Vexa Spacing complete, restarting sequential search\n");
      break;
    case StartRule::random:
    case StartRule::nextInSequence:
    case StartRule::firstFile:
      break;
  }
}

// Leaves listCursor on the first entry from it on (wrapping) that is available.
bool scanListForUnused(PictureList& list) {
  return scanForUnused(list.count(), list.listCursor,
                       [&list](int32_t entry) { return list.isAvailable(entry); });
}

// False when every entry is used and the loop is to stop. A server restarts the list once; run
// out again with nothing drawn since, every choice left is one already tried in this run (under
// nodupes a copy found again and again), so the run ends as it would outside server mode.
bool takeUnusedEntry(Composition& k) {
  if (scanListForUnused(k.pictures)) return true;
  switch (whenListRunsOut(k.settings, k.loop, k.restartedWithoutDrawing)) {
    case ListEnd::restart:
      k.console.print(u"List exhausted - restarting\n");
      k.pictures.clearAllMarks();
      k.restartedWithoutDrawing = true;
      return scanListForUnused(k.pictures);  // fails only when every path is empty
    case ListEnd::mosaicEnds:
      k.console.print(u"No more images to choose from! Going with what we have.\n");
      if (!k.settings.serverMode) k.loop.mosaic = false;
      return false;
    case ListEnd::givesUp:
      k.console.print(u"Ran out of images in the list, calling it done.\n");
      return false;
  }
  return false;
}

// The minimum size, pixels and colour or blank tests, counted as they reject.
bool passesTests(Composition& k, const DecodedPicture& picture, const ScaledPicture& scaled) {
  if (!testMinimumSize(k.console, k.settings, picture.width, picture.height)) {
    ++k.stats.failed;
    return false;
  }
  if (!picture.holdsAllPixels() && !scaled.exists()) {
    k.console.print(u"Failed reading image file. (%d)\n",
                    {static_cast<int32_t>(k.decoder.lastKitError)});
    ++k.stats.failed;
    return false;
  }
  if (k.settings.requireColour) {
    if (testColour(k.console, picture)) return true;
    ++k.stats.failed;
    return false;
  }
  if (k.settings.skipBlank && !testBlank(k.console, picture)) {
    ++k.stats.blanks;
    return false;
  }
  return true;
}

void recordCopy(Composition& k, TextView path, const DecodedPicture& picture,
                const CopyMatch& match) {
  if (match.kind == MatchKind::identical) {
    ++k.stats.duplicates;
  } else {
    ++k.stats.flipped;
  }
  ++k.stats.picturesRead;
  reportMissingChunks(k.console, k.settings, k.pngOffsets, k.stats);
  const bool mirroredH = match.kind == MatchKind::hFlipped || match.kind == MatchKind::hvFlipped;
  const bool mirroredV = match.kind == MatchKind::vFlipped || match.kind == MatchKind::hvFlipped;
  const auto w = static_cast<int32_t>(picture.width);
  const auto h = static_cast<int32_t>(picture.height);
  const int32_t frameW = mirroredH ? -w : w;
  const int32_t frameH = mirroredV ? -h : h;
  appendMapLine(k.mapLines, k.settings.mapPath, path, match.x, match.y, frameW, frameH,
                k.pngOffsets);
  // The atlas describes the written picture, where this canvas stands at the monitor's offset.
  recordAtlasFrame(k.atlas, k.settings, path, match.x + k.monitorOffsetX,
                   match.y + k.monitorOffsetY, frameW, frameH);
}

// A size from `minimum` to one less than `available` (64-bit: a negative minimum must not
// overflow the span).
int32_t randomSide(Random& random, int32_t minimum, int32_t available) {
  const int64_t span = int64_t{available} - minimum;
  const int64_t side = random.next() % span + minimum;
  return static_cast<int32_t>(std::max<int64_t>(1, side));
}

// The maxmosaicx= / maxmosaicy= clamp and the randomsize draws. A random side is never 0: the
// drawing step needs at least one pixel each way.
void adjustTarget(Composition& k, int32_t minWidth, int32_t minHeight) {
  const Settings& s = k.settings;
  TargetRect& t = k.target;
  if (k.loop.mosaic) {
    t.width = std::min(t.width, s.maxMosaicWidth);
    t.height = std::min(t.height, s.maxMosaicHeight);
  }
  if (!s.randomSize) return;
  if (t.width > minWidth) t.width = randomSide(k.random, minWidth, t.width);
  if (t.height > minHeight) t.height = randomSide(k.random, minHeight, t.height);
}

// trim: the key-colour borders cut away, the map's and the atlas's offsets moved by the cut;
// false when the cut picture's memory cannot be had.
bool trimBorders(Composition& k, DecodedPicture& picture) {
  const TrimCut cut = keyColourCut(picture);
  if (cut.width == picture.width && cut.height == picture.height) return true;
  const uint32_t w = picture.width, h = picture.height;
  if (!cutPicture(picture, cut)) {
    k.console.print(u"Failed reading image file. (%d)\n",
                    {static_cast<int32_t>(ReadError::tooLarge)});
    return false;
  }
  k.console.print(u"Trimmed to %d x %d at %d,%d\n", {cut.width, cut.height, cut.left, cut.top});
  offsetsAfterCut(k.pngOffsets, cut, w, h, false);
  offsetsAfterCut(k.atlas.offsets, cut, w, h, true);
  return true;
}

bool duplicateSearchWanted(const Composition& k) {
  return (k.settings.noDupes || k.settings.checkFlip) && k.canvas.exists() && k.fill.exists();
}

void noteCanvasDrawn(Composition& k, CanvasIndex& index, bool firstOfRun, const DrawResult& drawn) {
  if (firstOfRun) {
    index.invalidate();  // the first drawing of a run may fill the whole canvas with the background
  } else {
    // extrude= changed the pixels around the picture too.
    const int32_t e = k.settings.extrude;
    index.canvasChanged(k.canvas, drawn.x - e, drawn.y - e, drawn.width + 2 * e,
                        drawn.height + 2 * e);
  }
}

// The least free space for the picture: under noscale its own size (kept in minmosaicx= and
// minmosaicy=) with its spacing on every side; otherwise the mosaic minimums, which the picture
// is fitted into less its spacing.
int32_t spaceNeeded(int32_t minimum, const Settings& s) {
  if (!s.noScale()) return minimum;
  const int64_t needed = int64_t{minimum} + 2 * int64_t{pictureSpacing(s)};
  return static_cast<int32_t>(std::min<int64_t>(needed, INT32_MAX));
}

void addCaption(Composition& k, TextView path, const DrawResult& drawn, CanvasIndex& index) {
  const int32_t mode = k.settings.captionMode;
  if (mode == 0 || (drawn.width < kCaptionMinWidth && mode <= 1)) return;
  k.console.print(u"Adding filename caption...\n");
  const int32_t ax = drawn.x + drawn.width / 2 - 1;
  const int32_t ay = drawn.y + drawn.height - 6;
  drawCaption(k.platform, k.canvas, path, ax, ay);
  if (!k.settings.noDupes && !k.settings.checkFlip) return;
  // The caption box with its outline lies within a few pixels of the measured text.
  int32_t tw = 0;
  int32_t th = 0;
  if (!k.platform.measureText(path, tw, th)) {
    index.invalidate();
    return;
  }
  constexpr int32_t kMargin = 4;
  index.canvasChanged(k.canvas, ax - tw / 2 - kMargin, ay - th - kMargin, tw + 2 * kMargin + 2,
                      th + 2 * kMargin + 2);
}

void sleepAfterDrawing(Composition& k) {
  const int32_t delay = k.settings.fileDelayMs;
  if (delay <= 0) return;
  k.platform.sleepMs(std::min(delay, kMaxFileDelayMs));
}

// pages: a picture drawn unscaled that is, with its padding, wider or taller than the sheet fits
// on no page; it is reported, counted as failed and named in the run's last line.
bool largerThanPage(Composition& k, TextView path, const DecodedPicture& picture) {
  const Settings& s = k.settings;
  const auto w = static_cast<int64_t>(picture.width);
  const auto h = static_cast<int64_t>(picture.height);
  const int64_t spacing = 2 * int64_t{pictureSpacing(s)};
  if (!s.noScale() || (w + spacing <= s.outputWidth && h + spacing <= s.outputHeight)) {
    return false;
  }
  if (spacing == 0) {
    k.console.print(u"%s is %d x %d, larger than a page of %d x %d - it fits on no page.\n",
                    {path, static_cast<long long>(w), static_cast<long long>(h), s.outputWidth,
                     s.outputHeight});
  } else {
    k.console.print(
        u"%s is %d x %d, with its padding larger than a page of %d x %d - it fits on no page.\n",
        {path, static_cast<long long>(w), static_cast<long long>(h), s.outputWidth,
         s.outputHeight});
  }
  ++k.stats.failed;
  k.tooLargeForPage.emplace_back(path);
  return true;
}

// Steps 12 to 18 for a picture that passed its tests: free space, drawing, caption, delay.
Attempt placeTested(Composition& k, int32_t entry, TextView path, const DecodedPicture& picture,
                    ScaledPicture& scaled, CanvasIndex& index) {
  const Settings& s = k.settings;
  LoopState& loop = k.loop;
  if (s.noScale()) {
    loop.minMosaicWidth = static_cast<int32_t>(picture.width);
    loop.minMosaicHeight = static_cast<int32_t>(picture.height);
  }
  if (s.pages && largerThanPage(k, path, picture)) return Outcome::retry;
  const FreeSpaceOptions options{s.randomFill, s.firstFill, s.noScale()};
  const int32_t codeBefore = k.errorCode;
  FreeSpaceContext ctx{k.console, k.random, k.errorCode};
  const int32_t minWidth = spaceNeeded(loop.minMosaicWidth, s);
  const int32_t minHeight = spaceNeeded(loop.minMosaicHeight, s);
  const AreaSize area = areaSize(k);
  const int32_t found =
      findFreeRect(k.fill, area.width, area.height, k.target, minWidth, minHeight, options, ctx);
  if (found == 0 && !k.fill.exists()) {
    return RunStatus::outOfMemory("fill buffer", fillBufferRequestBytes(area.width, area.height));
  }
  // pages: a picture that fits nowhere on a page with pictures goes back to the list for the
  // next page; the page being full is no failure of the run.
  if (s.pages && found <= 0 && k.pageDrawn > 0) {
    k.errorCode = codeBefore;
    k.pictures.setUsed(entry, false);
    --k.pictures.listCursor;
    k.pageFull = true;
    return Outcome::regionFull;
  }
  if (found == 0) {  // region full: put the entry back for the next region
    k.pictures.setUsed(entry, false);
    --k.pictures.listCursor;
    return Outcome::regionFull;
  }
  ++k.stats.picturesRead;
  adjustTarget(k, minWidth, minHeight);
  const bool firstOfRun = k.firstPictureOfRun;
  const DrawResult drawn = drawPicture(drawContext(k), path, picture, &scaled);
  if (drawn.status.ending()) return drawn.status;
  if (!drawn.drawn) {
    ++k.stats.failed;
    return Outcome::retry;
  }
  noteCanvasDrawn(k, index, firstOfRun, drawn);
  k.restartedWithoutDrawing = false;
  ++k.pageDrawn;
  addCaption(k, path, drawn, index);
  sleepAfterDrawing(k);
  return Outcome::drawn;
}

Attempt attempt(Composition& k, CanvasIndex& index, DecodeAhead& ahead) {
  if (terminateSignalled(k)) return RunStatus::abortNow(ExitCode::aborted);
  chooseStartIndex(k);
  if (!takeUnusedEntry(k)) return Outcome::stop;
  const int32_t entry = k.pictures.listCursor;
  const Text path(k.pictures.path(entry).substr(0, PictureList::kMaxPathUnits));
  k.console.print(u"Chose #%d: %s\n", {entry, path});
  k.pictures.setUsed(entry, true);

  DecodedPicture picture;
  DecodeContext decode{k.platform, k.console, k.decoder, k.settings.pinkAlpha,
                       photoOptions(k.settings)};
  const bool decodedAhead = ahead.take(entry, path, picture);
  // After the take, which gives its memory back; a picture alone in its region is the one the
  // run places unless it fails, so nothing is decoded ahead for it.
  if (k.loop.mosaic) ahead.lookAhead();
  ScaledPicture scaled;
  if (!decodedAhead && decodeForDrawing(k, decode, path, picture, scaled) != DecodeOutcome::read) {
    ++k.stats.failed;
    return Outcome::retry;
  }
  k.pngOffsets = PngOffsets{};
  k.atlas.offsets = PngOffsets{};
  k.atlas.keyStart = k.pictures.belowRoot(entry);
  if (picture.kind == PictureKind::png) {
    readPngOffsets(k.platform, k.console, k.settings.mapPath, path, k.pngOffsets);
    // The atlas reads them on its own: without a map the offsets above stay clear, as the
    // needoffs / needvpag checks expect, and the atlas prints nothing.
    if (!k.settings.atlasPath.empty()) readPngOffsetsQuietly(k.platform, path, k.atlas.offsets);
  }
  if (k.settings.trim && picture.hasPixels() && !trimBorders(k, picture)) {
    ++k.stats.failed;
    return Outcome::retry;
  }
  if (!passesTests(k, picture, scaled)) return Outcome::retry;
  if (duplicateSearchWanted(k)) {
    if (const auto match = findDuplicate(k.console, k.settings, k.canvas, k.fill, picture, index)) {
      recordCopy(k, path, picture, *match);
      return Outcome::duplicate;
    }
  }
  return placeTested(k, entry, path, picture, scaled, index);
}

// One placement step: attempts until one draws, records a copy, finds the region full or stops.
Attempt placementStep(Composition& k, CanvasIndex& index, DecodeAhead& ahead) {
  int64_t attempts = 0;
  for (;;) {
    if (++attempts > k.settings.maxErrors) {
      k.console.print(u"Too many errors - declaring completion.\n");
      k.loop.mosaic = false;
      return Outcome::stop;
    }
    const Attempt tried = attempt(k, index, ahead);
    if (tried.outcome != Outcome::retry) return tried;
  }
}

}  // namespace

RunStatus placePictures(Composition& k) {
  startLoopState(k.settings, k.loop);
  if (!k.loop.mosaic) {
    k.loop.minMosaicWidth = 0;
    k.loop.minMosaicHeight = 0;
  }
  if (k.pictures.count() < 1) return RunStatus::proceed();
  // The canvas index lives for this region only: the layouts may replace the canvas between calls.
  CanvasIndex index;
  DecodeAhead ahead(
      decodeAheadContext(k));  // what it decoded for this region and did not hand over is dropped
  for (;;) {
    const Attempt step = placementStep(k, index, ahead);
    if (step.outcome == Outcome::end) return step.status;
    if (step.outcome != Outcome::drawn && step.outcome != Outcome::duplicate) break;
    if (!k.loop.mosaic) break;
  }
  return RunStatus::proceed();
}

}  // namespace kolamo
