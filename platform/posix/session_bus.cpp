#include "platform/posix/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/posix/gio_library.h"

namespace kolamo {

bool sessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  if (gioLibrary() == nullptr) return false;
  // The folder as GLib computes it, so that both look at the same place.
  const std::string socket = std::string(gio().getUserRuntimeDir()) + "/bus";
  struct stat st {};
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace kolamo
