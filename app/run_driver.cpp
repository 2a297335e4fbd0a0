#include "app/run_driver.h"

#include <algorithm>
#include <array>
#include <string>

#include "app/command_line.h"
#include "app/desktop_wallpaper.h"
#include "app/output_image.h"
#include "app/run_outputs.h"
#include "app/sheet_atlas.h"
#include "app/shuffle_state.h"
#include "app/state.h"
#include "catalogue/folder_scan.h"
#include "catalogue/list_order.h"
#include "layout/canvas.h"
#include "layout/fill_buffer.h"
#include "layout/monitors.h"
#include "layout/quadrants.h"
#include "placement/place_pictures.h"
#include "platform/memory_claim.h"
#include "platform/server_events.h"

namespace kolamo {
namespace {

constexpr int32_t kMaxFilesForSizeOrders = 50;

void scanFolders(Kolamo& k) {
  k.pictures.clear();
  bool pathGiven = false;
  for (size_t i = 1; i < k.arguments.size() && !k.ending(); ++i) {
    const TextView word = k.arguments[i];
    if (!matchesKeyword(word, u"path=")) continue;
    pathGiven = true;
    k.scanFolder = Text(word.substr(5, PictureList::kMaxPathUnits));
    if (k.scanFolder.empty()) continue;
    k.console.print(u"Scanning %s...\n", {k.scanFolder});
    scanPictureFolder(catalogueContext(k), k.scanFolder);
  }
  if (!pathGiven && !k.scanFolder.empty()) {
    k.console.print(u"Scanning %s...\n", {k.scanFolder});
    scanPictureFolder(catalogueContext(k), k.scanFolder);
  }
  k.console.print(u"\n%d files found. (%d skipped)\n",
                  {k.pictures.count(), k.pictures.skippedCount});
}

// The monitors with folders of their own get lists of their own, scanned and ordered as the main
// one; a monitor whose folders hold no picture keeps taking path='s pictures.
void scanMonitorFolders(Kolamo& k) {
  if (k.settings.monitorFolders.empty()) return;
  if (!k.settings.monitors) {
    k.console.print(u"Warning: monitorpath= applies only with monitors; it is passed over.\n");
    return;
  }
  for (const Settings::MonitorFolder& mf : k.settings.monitorFolders) {
    auto own =
        std::find_if(k.monitorPictures.begin(), k.monitorPictures.end(),
                     [&](const Kolamo::MonitorPictures& m) { return m.monitor == mf.monitor; });
    if (own == k.monitorPictures.end()) {
      k.monitorPictures.push_back({mf.monitor, PictureList{}});
      own = k.monitorPictures.end() - 1;
    }
    std::swap(k.pictures, own->list);
    k.console.print(u"Scanning %s for monitor %d...\n", {TextView(mf.folder), mf.monitor});
    scanPictureFolder(catalogueContext(k), mf.folder);
    std::swap(k.pictures, own->list);
  }
  for (auto it = k.monitorPictures.begin(); it != k.monitorPictures.end();) {
    k.console.print(u"%d files found for monitor %d. (%d skipped)\n",
                    {it->list.count(), it->monitor, it->list.skippedCount});
    if (it->list.count() == 0) {
      k.console.print(u"Warning: no pictures for monitor %d; it takes them from path=.\n",
                      {it->monitor});
      it = k.monitorPictures.erase(it);
    } else {
      ++it;
    }
  }
}

// Puts the list of `monitor` (-1: none) in place of the main list, the main one back first.
void useMonitorPictures(Kolamo& k, int32_t monitor) {
  if (k.swappedMonitorList >= 0) {
    std::swap(k.pictures, k.monitorPictures[static_cast<size_t>(k.swappedMonitorList)].list);
    k.swappedMonitorList = -1;
  }
  for (size_t i = 0; i < k.monitorPictures.size(); ++i) {
    if (k.monitorPictures[i].monitor != monitor) continue;
    std::swap(k.pictures, k.monitorPictures[i].list);
    k.swappedMonitorList = static_cast<int32_t>(i);
    return;
  }
}

bool anySizeOrder(const Settings& s) {
  return s.biggestFirst || s.smallestFirst || s.bigXFirst || s.smallXFirst || s.bigYFirst ||
         s.smallYFirst;
}

void checkListSize(Kolamo& k) {
  if (!anySizeOrder(k.settings) || k.settings.yesIMeanIt ||
      k.pictures.count() <= kMaxFilesForSizeOrders) {
    return;
  }
  k.console.print(u"## More than 50 files is excessive for biggest/smallest first!\n");
  k.console.print(u"## Every file needs to be opened and examined - this can take\n");
  k.console.print(u"## a very long time! Add argument 'YesIMeanIt' if you really\n");
  reportAndEnd(k, ExitCode::aborted, FailureCode::isTheStatus, u"## want to do this.\n");
}

void orderList(Kolamo& k) {
  const Settings& s = k.settings;
  const std::array<std::pair<bool, PictureOrder>, 7> orders{{
      {s.firstFile, PictureOrder::name},
      {s.biggestFirst, PictureOrder::largestFirst},
      {s.smallestFirst, PictureOrder::smallestFirst},
      {s.bigXFirst, PictureOrder::widestFirst},
      {s.smallXFirst, PictureOrder::narrowestFirst},
      {s.bigYFirst, PictureOrder::tallestFirst},
      {s.smallYFirst, PictureOrder::shortestFirst},
  }};
  for (const auto& [wanted, order] : orders) {
    if (wanted) sortPictureList(catalogueContext(k), order, photoOptions(k.settings));
  }
}

// Creates the three server events. A missing event would make the server end at its first wait
// without a word, as if it had succeeded: it is reported and ends the process instead.
void createServerEvents(Kolamo& k) {
  struct EventPlan {
    const char* name;
    bool manualReset;
    bool initial;
    std::unique_ptr<NamedEvent>* slot;
  };
  const std::array<EventPlan, 3> plans{{
      {kTriggerEvent.name, kTriggerEvent.manualReset, true, &k.events.trigger},
      {kCompleteEvent.name, kCompleteEvent.manualReset, true, &k.events.complete},
      {kTerminateEvent.name, kTerminateEvent.manualReset, false, &k.events.terminate},
  }};
  Text firstFailure;  // why the first event that failed could not be had
  for (const EventPlan& plan : plans) {
    k.console.print(u"Creating event handle %s\n", {plan.name});
    *plan.slot = k.platform.createEvent(plan.name, plan.manualReset, plan.initial);
    if (!*plan.slot && firstFailure.empty()) firstFailure = k.platform.eventFailure();
  }
  for (const EventPlan& plan : plans) {
    if (*plan.slot) (*plan.slot)->reset();
  }
  for (const EventPlan& plan : plans) {
    if (!*plan.slot) {
      if (firstFailure.empty()) {
        reportAndEnd(k, ExitCode::eventFailure, FailureCode::keepsEarlier,
                     u"## Error - could not create the server event %s - fatal error.\n",
                     {plan.name});
      } else {
        reportAndEnd(k, ExitCode::eventFailure, FailureCode::keepsEarlier,
                     u"## Error - could not create the server event %s (%s) - fatal error.\n",
                     {plan.name, firstFailure});
      }
      return;
    }
  }
}

// The server's events failed it (`what` names the call, the platform the cause): reported, and
// the server ends with the events' code whatever the runs left, since it can serve no more.
void failEvents(Kolamo& k, const char16_t* what) {
  const Text cause = k.platform.eventFailure();
  if (cause.empty()) {
    reportAndEnd(k, ExitCode::eventFailure, FailureCode::isTheStatus,
                 u"## Error - %s failed - fatal error.\n", {what});
  } else {
    reportAndEnd(k, ExitCode::eventFailure, FailureCode::isTheStatus,
                 u"## Error - %s failed (%s) - fatal error.\n", {what, cause});
  }
}

// Server mode: true when a trigger arrived, false when the server is to stop: on TERMINATE, or
// after reporting a wait that failed (a lock on the events kept past its patience, for one).
// With every= the first run starts at once and the wait ends by itself after that many seconds.
bool waitForTrigger(Kolamo& k, bool firstRun) {
  k.console.flush();
  const int32_t every = k.settings.everySeconds;
  if (every > 0 && firstRun) return true;
  std::array<NamedEvent*, 2> waitOn{k.events.trigger.get(), k.events.terminate.get()};
  size_t which = 0;
  const WaitResult r = k.platform.waitForAny(waitOn, every > 0 ? every * 1000 : -1, which);
  if (r == WaitResult::timeout && every > 0) {
    k.firstPictureOfRun = true;
    return true;
  }
  if (r != WaitResult::signalled) {
    failEvents(k, u"waiting for the server events");
    return false;
  }
  if (which != 0) return false;
  k.firstPictureOfRun = true;
  return true;
}

// Server mode: tells the client that the run is over; false after reporting that it could not.
bool signalComplete(Kolamo& k) {
  // A client that wakes on COMPLETE reads the statistics line: it is out before the event.
  k.console.flush();
  if (k.events.complete->set()) return true;
  failEvents(k, u"setting KOLAMO_EVENT_COMPLETE");
  return false;
}

// pages: the page the loop found full is written (its picture, its atlas), and the next one
// started: its files opened, an empty canvas and fill buffer, its own atlas frames and a map
// line "# page N" before its lines. False when the process is ending.
bool turnPage(Kolamo& k) {
  const Settings& s = k.settings;
  k.pageFull = false;
  writeOutputImage(k);
  if (k.ending()) return false;
  if (!s.atlasPath.empty()) writeAtlasFile(k);
  ++k.page;
  k.pageDrawn = 0;
  k.canvas.release();
  k.fill.release();
  const AreaSize output = areaSize(k);
  k.target = {0, 0, output.width, output.height};
  k.atlas.frames.clear();
  k.sheetWidth = k.sheetHeight = 0;
  k.firstPictureOfRun = true;
  k.console.print(u"Starting page %d\n", {k.page});
  if (!s.mapPath.empty()) k.mapLines += "# page " + std::to_string(k.page) + "\r\n";
  return openPageOutputs(k);
}

// pages: a page started but left empty (the loop stopped before drawing on it: too many
// failures in a row) is not written: its files are dropped and its map line taken back. True
// when it was.
bool dropEmptyLastPage(Kolamo& k) {
  if (!k.settings.pages || k.page == 0 || k.pageDrawn > 0) return false;
  k.outputs.output.reset();
  k.outputs.atlas.reset();
  const std::string pageLine = "# page " + std::to_string(k.page) + "\r\n";
  if (k.mapLines.size() >= pageLine.size() &&
      k.mapLines.compare(k.mapLines.size() - pageLine.size(), pageLine.size(), pageLine) == 0) {
    k.mapLines.resize(k.mapLines.size() - pageLine.size());
  }
  --k.page;
  return true;
}

// pages: the run's last line, with the pictures that fit on no page.
void reportPages(Kolamo& k) {
  const int32_t written = k.page + 1;
  if (k.tooLargeForPage.empty()) {
    k.console.print(u"Pages written: %d. No picture was larger than a page.\n", {written});
    return;
  }
  Text names;
  for (const Text& name : k.tooLargeForPage) {
    if (!names.empty()) names += u", ";
    names += name;
  }
  k.console.print(u"Pages written: %d. Did not fit on any page: %s\n", {written, names});
  k.setErrorCode(ExitCode::noFreeSpace);
}

// Runs the one layout of the run; the layouts fill each region with the placement loop.
void compose(Kolamo& k) {
  const Settings& s = k.settings;
  const RegionFiller placement = [&k] { return placePictures(k); };
  LayoutContext layout = layoutContext(k);
  RunStatus status;
  if (s.monitors) {
    layout.enterMonitor = [&k](int32_t monitor) { useMonitorPictures(k, monitor); };
    status = layoutMonitors(layout, placement);
  } else if (s.hQuadrants) {
    status = layoutQuadrants(layout, QuadrantOrientation::horizontal, placement);
  } else if (s.vQuadrants) {
    status = layoutQuadrants(layout, QuadrantOrientation::vertical, placement);
  } else {
    status = placement();
    while (s.pages && k.pageFull && !status.ending()) {
      if (!turnPage(k)) return;
      status = placement();
    }
  }
  endRun(k, status);
}

// A run holds the fill buffer and the canvas of the output at once: an output whose two the
// machine cannot hold is refused before either is allocated, reported as the allocation that
// would fail first (the fill buffer comes first).
bool outputFitsInMemory(Kolamo& k, const AreaSize& output) {
  const uint64_t fill = fillBufferBytes(output.width, output.height);
  if (!memoryWouldFit(fill)) {
    failAllocation(k, "fill buffer", fillBufferRequestBytes(output.width, output.height));
    return false;
  }
  if (!memoryWouldFit(fill + canvasBytes(output.width, output.height))) {
    failAllocation(k, "canvas", canvasRequestBytes(output.width, output.height));
    return false;
  }
  return true;
}

// The parts of the run's state that each run starts afresh: the whole output as the target, no
// canvas, no atlas frames, the first page; the fill buffer was released by the run before.
void startRunState(RunState& run, const AreaSize& output) {
  run.target = {0, 0, output.width, output.height};
  run.canvas.release();
  run.restartedWithoutDrawing = false;
  run.atlas.frames.clear();
  run.page = 0;
  run.pageDrawn = 0;
  run.pageFull = false;
  run.tooLargeForPage.clear();
}

// One run; false when the process is ending.
bool runOnce(Kolamo& k) {
  const AreaSize output = areaSize(k);
  startRunState(k, output);
  k.pictures.listCursor = -1;
  for (Kolamo::MonitorPictures& m : k.monitorPictures) m.list.listCursor = -1;
  k.atlasPages.clear();
  if (!outputFitsInMemory(k, output)) return false;
  if (!openRunOutputs(k)) return false;
  compose(k);
  if (k.ending()) return false;
  const bool pageDropped = dropEmptyLastPage(k);
  // A server driven by another program leaves the output to it; one on a timer shows it itself.
  if (!pageDropped && (!k.settings.serverMode || k.settings.everySeconds > 0)) {
    writeOutputImage(k);
    if (k.ending()) return false;
  }
  if (!pageDropped && !k.settings.atlasPath.empty()) writeAtlasFile(k);
  if (k.settings.pages && !k.settings.atlasPath.empty()) writeMultiAtlasFile(k);
  if (!k.settings.mapPath.empty()) writeMapFile(k);
  if (k.settings.shuffle) saveShuffleState(k);
  k.canvas.release();
  if (!k.settings.fillBufferPath.empty()) writeFillBufferImage(k);
  const RunStats& st = k.stats;
  k.console.print(
      u"%d total pictures read, %d dupes, %d blank, %d flipped, %d files failed/discarded\n",
      {st.picturesRead, st.duplicates, st.blanks, st.flipped, st.failed});
  if (k.settings.pages) reportPages(k);
  if (k.settings.setWallpaper) setDesktopWallpaper(k);
  refreshActiveDesktop(k);
  k.fill.release();
  return true;
}

void startUp(Kolamo& k) {
  k.workers.start(k.platform.threadsWanted());
  k.random.seed(seedFor(k.platform.secondsSinceEpoch(), k.arguments));
  parseCommandLine(k);
  if (k.ending()) return;
  if (k.settings.seed) k.random.seed(*k.settings.seed);
  refuseOversizedOutput(k);
  if (k.ending()) return;
  scanFolders(k);
  refuseMapOverPicture(k);
  if (k.ending()) return;
  checkListSize(k);
  if (k.ending()) return;
  orderList(k);
  scanMonitorFolders(k);
  for (Kolamo::MonitorPictures& m : k.monitorPictures) {
    std::swap(k.pictures, m.list);
    orderList(k);
    std::swap(k.pictures, m.list);
  }
  if (k.settings.shuffle) loadShuffleState(k);
  if (k.settings.serverMode) createServerEvents(k);
  if (k.ending()) return;
  if (k.pictures.count() == 0) {
    reportAndEnd(k, ExitCode::noPictures, FailureCode::keepsEarlier, u"That's an error.\n");
  }
}

}  // namespace

uint32_t seedFor(int64_t secondsSinceEpoch, const std::vector<Text>& arguments) {
  uint32_t seed = static_cast<uint32_t>(secondsSinceEpoch);
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    for (char16_t unit : arguments[i]) seed += unit;
  }
  return seed;
}

int32_t runKolamo(Kolamo& k) {
  startUp(k);
  for (bool firstRun = true; !k.ending(); firstRun = false) {
    if (k.settings.serverMode && !waitForTrigger(k, firstRun)) break;
    if (!runOnce(k)) break;
    if (!k.settings.serverMode || !signalComplete(k)) break;
  }
  setExitStatus(k, k.errorCode);  // does nothing when an earlier step already ended the process
  k.console.flush();
  return *k.exitStatus;
}

}  // namespace kolamo
