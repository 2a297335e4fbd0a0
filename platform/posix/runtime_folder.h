// The user's private runtime folder, where per-user files that no other user may touch live.
#pragma once

namespace kolamo {

// An absolute XDG_RUNTIME_DIR that is a folder of the user's with no access for anyone else,
// opened (O_DIRECTORY, close-on-exec) so that files are made in the folder that was checked; -1
// when there is none. The caller closes it.
int openPrivateRuntimeFolder();

}  // namespace kolamo
