// The operating-system services the program uses, behind one interface. The POSIX backend lives
// in platform/posix/, the scriptable test double in tests/support/fake_platform.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace kolamo {

struct ScreenSize {
  int32_t width = 0;  // 0 when unknown
  int32_t height = 0;
};

struct DirectoryEntry {
  Text name;
  bool isDirectory = false;
};

enum class ListStep { entry, end, error };

// What identifies a folder on its volume, whatever path leads to it.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t node = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One open directory enumeration; entries come in the order the file system returns them,
// "." and ".." included.
class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;
  virtual ListStep next(DirectoryEntry& entry) = 0;
};

// A file opened for reading at arbitrary offsets.
class InputFile {
 public:
  virtual ~InputFile() = default;
  virtual uint64_t size() const = 0;
  // Reads up to out.size() bytes at `offset`; returns how many were read (0 past the end).
  virtual size_t readAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

// A file being written; discarded unless committed.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool write(std::span<const uint8_t> bytes) = 0;
  virtual bool commit() = 0;  // false when the file could not be completed under its name
};

// A named event with the semantics of a Windows kernel event.
class NamedEvent {
 public:
  virtual ~NamedEvent() = default;
  virtual bool set() = 0;
  virtual bool reset() = 0;
};

enum class WaitResult { signalled, timeout, failed };

struct MonitorRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

struct OsVersion {
  int major = 0;
  int minor = 0;
};

// A one-bit mask of rendered caption text: `bits` holds width * height bytes, 1 where the text
// covers the pixel.
struct TextMask {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bits;
};

// What the desktop is asked to show: the output file as the user named it (the backend hands over
// its absolute path) and, after a monitors run, the monitors the composite was laid out for.
struct WallpaperRequest {
  TextView path;
  std::span<const MonitorRect> monitors;  // empty for a single-picture run
  // Where monitor coordinates land in the picture: x - imageOffsetX, wrapped into its width.
  int32_t imageOffsetX = 0;
  int32_t imageOffsetY = 0;
  // The picture's pixels (3 bytes a pixel, rows top-down) when the file is not a BMP that the
  // backends could read back themselves to paint or cut it (a PNG output); empty otherwise.
  std::span<const uint8_t> rgb;
  int32_t width = 0;
  int32_t height = 0;
};

// What became of it: `note` is one line for the user (no newline), naming the desktop that took
// the picture or why none did; empty where the system has nothing to say.
struct WallpaperOutcome {
  bool set = false;
  Text note;
};

// Access to the shell's desktop item list (Active Desktop); absent where the shell has none.
class ActiveDesktop {
 public:
  struct Item {
    int componentType = 0;  // 1 = picture
    Text source;
  };
  virtual ~ActiveDesktop() = default;
  virtual int itemCount() = 0;                  // 0 when the call fails
  virtual bool item(int index, Item& out) = 0;  // true only on complete success
  virtual void markItemDirty(int index) = 0;
  virtual void applyAll() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Console.
  virtual void writeOut(TextView text) = 0;  // converted to the console's encoding here
  virtual void flushOut() = 0;
  virtual void debugOutput(TextView text) = 0;  // the debugger channel; never the console
  virtual void writeError(TextView line) = 0;   // one line on standard error, written at once
  virtual bool inputIsTerminal() = 0;
  virtual bool keyPressWaiting() = 0;  // true when a key press is waiting; it is not consumed
  // Between these two a single key press counts (not only a finished line) and is not echoed;
  // the end restores the terminal, as does a signal that ends the process in between.
  virtual void beginKeyWait() = 0;
  virtual void endKeyWait() = 0;

  // Time.
  virtual int64_t secondsSinceEpoch() = 0;
  virtual void sleepMs(int32_t ms) = 0;

  // Paths and files.
  virtual char16_t pathSeparator() const = 0;
  // `path` joined to the working folder unless it is absolute already (not otherwise tidied);
  // the path unchanged when the working folder cannot be had.
  virtual Text absolutePath(TextView path) = 0;
  virtual Text defaultOutputPath() = 0;
  // The folder for the program's small state files, created when missing (private to the user
  // on POSIX): $XDG_STATE_HOME/kolamo or ~/.local/state/kolamo, %LOCALAPPDATA%\Kolamo on
  // Windows. Empty when there is none.
  virtual Text stateFolder() = 0;
  virtual std::unique_ptr<DirectoryListing> listDirectory(TextView folder) = 0;  // null on failure
  virtual bool folderIdentity(TextView folder, FileIdentity& identity) = 0;
  virtual std::unique_ptr<InputFile> openInput(TextView path) = 0;  // null on failure
  // Reads the whole file, failing (nullopt) when it cannot be opened or is larger than maxBytes.
  virtual std::optional<std::vector<uint8_t>> readWholeFile(TextView path, uint64_t maxBytes) = 0;
  // Starts replacing the file at `path`: the bytes go to a temporary file beside it (beside a
  // link's final target), which takes the final name only on commit, so a failed write never
  // destroys the old file; a device or FIFO at the path is written directly. Null when the file
  // cannot be opened or could not be replaced at the end: a folder at the path, its folder
  // missing or not writable, a name the file system cannot take, a read-only file, a FIFO
  // without a reader, a link the system would not follow, a file mounted over (POSIX), or
  // (Windows) a file held open by another program without sharing.
  virtual std::unique_ptr<OutputFile> createReplacement(TextView path) = 0;
  // A text equal for two paths that createReplacement would write to the same file (through
  // links too); empty for a device or FIFO, which may be written by several names.
  virtual Text writtenFileKey(TextView path) = 0;
  virtual bool truncateFile(TextView path) = 0;  // create empty
  virtual bool appendToFile(TextView path, std::span<const uint8_t> bytes) = 0;

  // Display.
  virtual ScreenSize primaryScreenSize() = 0;
  // Calls `visit` for each monitor until it returns false; false when the enumeration failed.
  virtual bool enumerateMonitors(const std::function<bool(const MonitorRect&)>& visit) = 0;
  virtual OsVersion osVersion() = 0;
  // Paints w*h RGB pixels (rows of w*3 bytes) into the window at (x, y); false when the window
  // cannot be drawn on.
  virtual bool paintWindow(int64_t window, int32_t x, int32_t y, int32_t w, int32_t h,
                           const uint8_t* rgb) = 0;

  // Desktop.
  virtual WallpaperOutcome setWallpaper(const WallpaperRequest& request) = 0;
  virtual std::unique_ptr<ActiveDesktop> openActiveDesktop() = 0;  // null where there is none

  // Caption text, laid out on one line in the default user-interface font.
  virtual bool measureText(TextView text, int32_t& width, int32_t& height) = 0;
  virtual bool renderText(TextView text, int32_t width, int32_t height, TextMask& mask) = 0;

  // Named events in the caller's local name space.
  virtual std::unique_ptr<NamedEvent> createEvent(std::string_view name, bool manualReset,
                                                  bool initialState) = 0;
  // Waits until one of `events` is signalled: `index` is the first signalled one in list order
  // (an auto-reset event is consumed by the wait). timeoutMs < 0 waits without a time-out.
  virtual WaitResult waitForAny(std::span<NamedEvent* const> events, int32_t timeoutMs,
                                size_t& index) = 0;
  // Whether some process holds the event `name` now (a server holds its three events while it
  // lives); nullopt when that cannot be told.
  virtual std::optional<bool> eventExists(std::string_view name) = 0;
  // Why the last event call of this thread that failed (createEvent, eventExists, set, reset,
  // waitForAny) failed, in words for a message; empty when the system gave no reason.
  virtual Text eventFailure() = 0;

  // Threads the work may use: KOLAMO_THREADS when set to a positive number, else the machine's
  // processor count.
  virtual int32_t threadsWanted();
};

// Asks the OS to back the memory of [start, start + bytes) with huge pages, so that first touching
// a large buffer costs a few page faults instead of one per 4 KiB. Mere advice: nothing fails, and
// it does nothing where the OS offers no such thing.
void adviseHugePages(void* start, size_t bytes);

// Has blocks of a megabyte and more (picture files, pictures) come from the OS and go back to it
// when freed. Once several threads allocate and free such blocks in no fixed order, a heap that
// keeps them leaves holes that count as memory in use. Mere advice, like the above.
void returnLargeBlocksWhenFreed();

// Blocks the asynchronous signals (an interrupt, a stop, going on after one) in the calling
// thread, a worker: they then reach the main thread alone, so that one thread at a time runs
// their handlers (the key wait's). Nothing to do where there are no signals (Windows).
void keepSignalsFromThisThread();

}  // namespace kolamo
