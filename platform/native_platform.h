// The platform backend of the machine the program is built for.
#pragma once

#include <vector>

#include "platform/text.h"

#if defined(_WIN32)
#include "platform/win32/win32_platform.h"
namespace kolamo {
using NativePlatform = Win32Platform;
}
#else
#include "platform/posix/posix_platform.h"
namespace kolamo {
using NativePlatform = PosixPlatform;
}
#endif

namespace kolamo {

// The command line as UTF-16 words, the program path first.
std::vector<Text> commandLineWords(int argc, char** argv);

}  // namespace kolamo
