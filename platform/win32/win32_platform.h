// The Windows backend: console, files, folders, display, desktop, GDI text and kernel events
// through the Win32 calls.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace kolamo {

// Writes all of `data` to `file`; false as soon as a write fails.
bool writeAll(void* file, const uint8_t* data, size_t size);

// The default output: Backdrop.bmp in the Windows folder when files can be created there,
// otherwise Kolamo\Backdrop.bmp in the user's local application-data folder, which is created
// as needed. `canCreateFilesIn` tells whether a folder takes new files.
Text defaultOutputIn(TextView windowsFolder, TextView localAppData,
                     const std::function<bool(TextView)>& canCreateFilesIn);

// The attributes a file replacing one with `replaced` is created with: those that say what the
// file is to the user and to backups (archive, hidden, system, not indexed); FILE_ATTRIBUTE_NORMAL
// when none of them is set. A read-only file is never replaced.
uint32_t replacementAttributes(uint32_t replaced);

class Win32Platform : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;

  void writeOut(TextView text) override;
  void flushOut() override;
  void writeError(TextView line) override;
  void debugOutput(TextView text) override;
  bool inputIsTerminal() override;
  bool keyPressWaiting() override;
  void beginKeyWait() override {}  // the console's key check sees every key without a mode
  void endKeyWait() override {}

  int64_t secondsSinceEpoch() override;
  void sleepMs(int32_t ms) override;

  char16_t pathSeparator() const override { return u'\\'; }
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

 private:
  std::u16string outBuffer_;
  bool outIsConsole_ = false;
};

}  // namespace kolamo
