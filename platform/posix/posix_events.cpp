// Named events on POSIX.
#include "platform/posix/posix_platform.h"

namespace kolamo {

std::unique_ptr<NamedEvent> PosixPlatform::createEvent(std::string_view, bool, bool) {
  return nullptr;
}

WaitResult PosixPlatform::waitForAny(std::span<NamedEvent* const>, int32_t, size_t&) {
  return WaitResult::failed;
}

}  // namespace kolamo
