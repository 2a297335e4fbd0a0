#include "platform/posix/posix_io.h"

#include <unistd.h>

#include <cerrno>

namespace kolamo {

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a write that takes nothing would otherwise loop for ever
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kolamo
