// The user's folder for the program's state files, by the XDG base directory rules.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/posix_platform.h"

namespace kolamo {
namespace {

// Creates each missing folder of `path` (absolute); the last one private to the user.
bool makeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = at == std::string::npos ? path : path.substr(0, at);
    const mode_t mode = at == std::string::npos ? 0700 : 0755;
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Text PosixPlatform::stateFolder() {
  // A relative XDG_STATE_HOME is invalid by the rules and is passed over.
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string base;
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else if (home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  const std::string folder = base + "/kolamo";
  return makeFolders(folder) ? textFromOsBytes(folder) : Text();
}

}  // namespace kolamo
