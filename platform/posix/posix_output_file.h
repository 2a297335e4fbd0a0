// Writing the output files on POSIX: what stands at the path decides how.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace kolamo {

// Starts writing the file at `path` (bytes as the OS sees them). A regular file, or a path where
// nothing stands yet, is replaced atomically: the bytes go to an unnamed file in the destination's
// folder that takes the final name only on commit. A symbolic link is followed to its final
// target, which is replaced in its own folder, so the link stays. Anything else (a terminal,
// /dev/null, a FIFO) is written directly. Null when the destination is a folder, its folder is
// missing or cannot be written, or the file cannot be opened.
// `unnamedTemporaries` false takes the way of file systems without them: a named temporary.
std::unique_ptr<OutputFile> createPosixOutput(const std::string& path,
                                              bool unnamedTemporaries = true);

// The prefix of the named temporary files used where the file system has no unnamed ones; the
// host, the process id and a random part follow it (platform/temporary_names.h).
inline constexpr const char* kTemporaryPrefix = ".kolamo-";

}  // namespace kolamo
