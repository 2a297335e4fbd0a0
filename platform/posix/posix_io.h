// Small POSIX file-descriptor helpers shared by the backend's files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolamo {

// Writes all `size` bytes to `fd`, going on after interrupted and partial writes; false on the
// first failed write, or one that takes no byte.
bool writeAll(int fd, const uint8_t* data, size_t size);

}  // namespace kolamo
