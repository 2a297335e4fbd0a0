// Caption text on POSIX.
#include "platform/posix/posix_platform.h"

namespace kolamo {

struct PosixPlatform::Fonts {};

void PosixPlatform::FontsDeleter::operator()(Fonts* f) const { delete f; }

PosixPlatform::Fonts& PosixPlatform::fonts() {
  if (!fonts_) fonts_.reset(new Fonts);
  return *fonts_;
}

bool PosixPlatform::measureText(TextView, int32_t&, int32_t&) { return false; }

bool PosixPlatform::renderText(TextView, int32_t, int32_t, TextMask&) { return false; }

}  // namespace kolamo
