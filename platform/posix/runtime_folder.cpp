/*
 * Opens the folder XDG_RUNTIME_DIR names and puts every check to the open descriptor, so the
 * folder that passed is the one the caller gets.
 */
#include "platform/posix/runtime_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kolamo {

int openPrivateRuntimeFolder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || dir[0] != '/') return -1;
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // The mode must be exactly 0700: 0750 is refused, and so is 0500.
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 0777) != 0700) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace kolamo
