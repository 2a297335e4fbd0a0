// The POSIX backend: files and console through POSIX calls, the display and desktop through X11
// when a display is reachable, caption text through FreeType and fontconfig.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/x11_wallpaper.h"

namespace kolamo {

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;

  void writeOut(TextView text) override;
  void flushOut() override;
  void writeError(TextView line) override;
  void debugOutput(TextView text) override;
  bool inputIsTerminal() override;
  bool keyPressWaiting() override;
  void beginKeyWait() override;
  void endKeyWait() override;

  int64_t secondsSinceEpoch() override;
  void sleepMs(int32_t ms) override;

  char16_t pathSeparator() const override { return u'/'; }
  Text absolutePath(TextView path) override;
  Text defaultOutputPath() override;
  Text stateFolder() override;
  std::unique_ptr<DirectoryListing> listDirectory(TextView folder) override;
  bool folderIdentity(TextView folder, FileIdentity& identity) override;
  std::unique_ptr<InputFile> openInput(TextView path) override;
  std::optional<std::vector<uint8_t>> readWholeFile(TextView path, uint64_t maxBytes) override;
  std::unique_ptr<OutputFile> createReplacement(TextView path) override;
  Text writtenFileKey(TextView path) override;
  bool truncateFile(TextView path) override;
  bool appendToFile(TextView path, std::span<const uint8_t> bytes) override;

  ScreenSize primaryScreenSize() override;
  bool enumerateMonitors(const std::function<bool(const MonitorRect&)>& visit) override;
  OsVersion osVersion() override;
  bool paintWindow(int64_t window, int32_t x, int32_t y, int32_t w, int32_t h,
                   const uint8_t* rgb) override;

  WallpaperOutcome setWallpaper(const WallpaperRequest& request) override;
  std::unique_ptr<ActiveDesktop> openActiveDesktop() override;

  bool measureText(TextView text, int32_t& width, int32_t& height) override;
  bool renderText(TextView text, int32_t width, int32_t height, TextMask& mask) override;

  std::unique_ptr<NamedEvent> createEvent(std::string_view name, bool manualReset,
                                          bool initialState) override;
  WaitResult waitForAny(std::span<NamedEvent* const> events, int32_t timeoutMs,
                        size_t& index) override;
  std::optional<bool> eventExists(std::string_view name) override;
  Text eventFailure() override;
  // Bounds every later event call of this process to end within `ms` from now (for a command
  // that has a time-out as a whole); below 0 removes the bound.
  void limitEventWaits(int32_t ms);

  // Each service area keeps its own state, created on first use, in its own source file.
  struct Display;
  struct Fonts;
  struct DisplayDeleter {
    void operator()(Display* d) const;
  };
  struct FontsDeleter {
    void operator()(Fonts* f) const;
  };

 private:
  Display& display();
  std::vector<MonitorRect> sessionMonitors();
  // The X root window's background: `picture` as its pixmap; false with `why` filled.
  bool setRootPicture(const RgbPicture& picture, std::string& why);
  Fonts& fonts();
  std::unique_ptr<Display, DisplayDeleter> display_;
  std::unique_ptr<Fonts, FontsDeleter> fonts_;
  std::string outBuffer_;
  bool outIsTerminal_ = false;
};

}  // namespace kolamo
