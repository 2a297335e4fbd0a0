#include "platform/posix/session_bus.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace kolamo {

bool sessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  // The folder as GLib computes it, so that both look at the same place.
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  struct stat st {};
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace kolamo
