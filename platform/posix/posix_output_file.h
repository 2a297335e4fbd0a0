// Writing the output files on POSIX: what stands at the path decides how.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace kolamo {

struct PosixOutputRules {
  // false takes the way of file systems without unnamed files: a named temporary.
  bool unnamedTemporaries = true;
  // Whether links are followed under the kernel's protected-links rule (fs.protected_symlinks);
  // unset reads the running kernel's setting (or KOLAMO_TEST_PROTECTED_SYMLINKS=1, which sets it).
  std::optional<bool> protectedSymlinks;
};

// Starts writing the file at `path` (bytes as the OS sees them). A regular file, or a path where
// nothing stands yet, is replaced atomically: the bytes go to an unnamed file in the destination's
// folder that takes the final name only on commit; the replacement keeps the file's mode, and its
// owner and group where this process may set them. A symbolic link is followed to its final
// target as the kernel would follow it, which is replaced in its own folder, so the link stays.
// Anything else (a terminal, /dev/null, a FIFO with a reader) is written directly. Null when the
// destination is a folder, a read-only file, a file mounted over (it cannot be renamed over), a
// FIFO without a reader, a link the kernel would not follow, a name longer than its file system
// takes, in a folder missing or that cannot be written, or when the file cannot be opened.
std::unique_ptr<OutputFile> createPosixOutput(const std::string& path,
                                              const PosixOutputRules& rules = {});

// What names the file that createPosixOutput would write for `path`: equal for two paths of one
// file (through links too), empty for a device or FIFO, which are written directly and may be
// named twice.
std::string writtenFileKey(const std::string& path);

// The prefix of the named temporary files used where the file system has no unnamed ones; the
// host, the process id and a random part follow it (platform/temporary_names.h).
inline constexpr const char* kTemporaryPrefix = ".kolamo-";

}  // namespace kolamo
