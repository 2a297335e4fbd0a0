// A scriptable platform for tests: real files and folders, everything else held in memory
// (console, clock, key presses, screen, monitors, windows, wallpaper, text, events). It
// implements every call itself, so a call added to Platform does not compile here until the
// fake answers it, instead of reaching the OS from a test.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/native_platform.h"

namespace kolamo {

class FakePlatform : public Platform {
 public:
  // Folders listed from memory instead of the disk, by path.
  std::map<Text, std::vector<DirectoryEntry>> virtualFolders;

  // Console.
  std::string out;  // everything written, as bytes
  std::vector<Text> debugLines;
  bool terminal = true;
  int keyPressAfterPolls = 0;  // keyPressWaiting answers true after this many false answers
  int keyPolls = 0;
  bool inKeyWait = false;
  int keyPollsOutsideKeyWait = 0;
  size_t flushedBytes = 0;  // how much of `out` had been flushed at the last flushOut

  // Time.
  int64_t now = 1700000000;
  std::vector<int32_t> sleeps;

  // Display and desktop.
  ScreenSize screen{1920, 1080};
  std::vector<MonitorRect> monitorRects{{0, 0, 1920, 1080}};
  bool monitorEnumerationFails = false;
  OsVersion version{10, 0};
  struct Paint {
    int64_t window;
    int32_t x, y, w, h;
    std::vector<uint8_t> rgb;
  };
  std::vector<Paint> paints;
  std::vector<Text> wallpapers;
  std::vector<std::vector<MonitorRect>> wallpaperMonitors;    // per wallpaper call
  std::vector<std::pair<int32_t, int32_t>> wallpaperOffsets;  // per call: the image offset
  WallpaperOutcome wallpaperOutcome{true, u"Wallpaper set on the test desktop"};
  std::vector<Text> errorLines;
  bool hasActiveDesktop = false;
  std::vector<ActiveDesktop::Item> desktopItems;
  std::vector<int> dirtyItems;
  int applyCount = 0;
  Text defaultOutput = u"Backdrop.bmp";
  Text stateFolderPath;              // empty: no state folder
  std::atomic<int> inputsOpened{0};  // files opened for reading, by any thread
  int defaultOutputAsked = 0;

  // Captions: each character is a glyphWidth x glyphHeight box whose mask has a 1-pixel frame.
  int32_t glyphWidth = 8;
  int32_t glyphHeight = 16;

  // Events, by name: state, reset kind and the number of sets seen.
  struct EventState {
    bool signalled = false;
    bool manualReset = false;
    int sets = 0;
    std::string flushedAtLastSet;  // the console output flushed when it was last set
  };
  std::map<std::string, EventState> eventStates;
  bool eventCreationFails = false;
  bool eventWaitFails = false;  // every wait fails, as when the events' lock cannot be had
  Text eventFailureText;        // what eventFailure() answers
  // Called when a wait finds nothing signalled; it may signal events, else the wait fails.
  std::function<void(FakePlatform&)> onIdleWait;
  // Called before every poll (a wait with a time-out of 0); it may signal events.
  std::function<void(FakePlatform&)> onPoll;

  void writeOut(TextView text) override { out.append(osBytesFromText(text)); }
  void flushOut() override { flushedBytes = out.size(); }
  void writeError(TextView line) override { errorLines.emplace_back(line); }
  void debugOutput(TextView text) override { debugLines.emplace_back(text); }
  bool inputIsTerminal() override { return terminal; }
  bool keyPressWaiting() override {
    if (!inKeyWait) ++keyPollsOutsideKeyWait;
    return ++keyPolls > keyPressAfterPolls;
  }
  void beginKeyWait() override { inKeyWait = true; }
  void endKeyWait() override { inKeyWait = false; }
  int64_t secondsSinceEpoch() override { return now; }
  void sleepMs(int32_t ms) override { sleeps.push_back(ms); }
  Text stateFolder() override { return stateFolderPath; }
  Text defaultOutputPath() override {
    ++defaultOutputAsked;
    return defaultOutput;
  }

  // Files and folders: the virtual folders above, else the disk (see disk_).
  char16_t pathSeparator() const override { return disk_.pathSeparator(); }
  Text absolutePath(TextView path) override { return disk_.absolutePath(path); }
  std::unique_ptr<DirectoryListing> listDirectory(TextView folder) override;
  bool folderIdentity(TextView folder, FileIdentity& identity) override;
  std::unique_ptr<InputFile> openInput(TextView path) override {
    ++inputsOpened;
    return disk_.openInput(path);
  }
  std::optional<std::vector<uint8_t>> readWholeFile(TextView path, uint64_t maxBytes) override {
    return disk_.readWholeFile(path, maxBytes);
  }
  std::unique_ptr<OutputFile> createReplacement(TextView path) override {
    return disk_.createReplacement(path);
  }
  Text writtenFileKey(TextView path) override { return disk_.writtenFileKey(path); }
  bool truncateFile(TextView path) override { return disk_.truncateFile(path); }
  bool appendToFile(TextView path, std::span<const uint8_t> bytes) override {
    return disk_.appendToFile(path, bytes);
  }

  ScreenSize primaryScreenSize() override { return screen; }
  bool enumerateMonitors(const std::function<bool(const MonitorRect&)>& visit) override;
  OsVersion osVersion() override { return version; }
  bool paintWindow(int64_t window, int32_t x, int32_t y, int32_t w, int32_t h,
                   const uint8_t* rgb) override;
  WallpaperOutcome setWallpaper(const WallpaperRequest& request) override {
    wallpapers.emplace_back(request.path);
    wallpaperMonitors.emplace_back(request.monitors.begin(), request.monitors.end());
    wallpaperOffsets.emplace_back(request.imageOffsetX, request.imageOffsetY);
    return wallpaperOutcome;
  }
  std::unique_ptr<ActiveDesktop> openActiveDesktop() override;

  bool measureText(TextView text, int32_t& width, int32_t& height) override;
  bool renderText(TextView text, int32_t width, int32_t height, TextMask& mask) override;

  std::unique_ptr<NamedEvent> createEvent(std::string_view name, bool manualReset,
                                          bool initialState) override;
  WaitResult waitForAny(std::span<NamedEvent* const> events, int32_t timeoutMs,
                        size_t& index) override;
  std::optional<bool> eventExists(std::string_view name) override;
  Text eventFailure() override;
  void signal(const std::string& name);

 private:
  // The real backend, for the file and folder calls above only: the scan, the decoders, the map
  // file and the output are tested on real files in temporary folders, with the OS's own
  // separators and replacement semantics. No other call goes to it.
  NativePlatform disk_;
};

}  // namespace kolamo
