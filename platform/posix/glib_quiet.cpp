/*
 * Replaces GLib's log writer, once per process and only if GIO loads, with one that reports each
 * message as handled and prints nothing.
 */
#include "platform/posix/glib_quiet.h"

#include <mutex>

#include "platform/posix/gio_library.h"

namespace kolamo {

void silenceGLibLog() {
  if (gioLibrary() == nullptr) return;
  static std::once_flag once;
  std::call_once(once, [] {
    gio().logSetWriterFunc(
        [](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
        nullptr, nullptr);
  });
}

}  // namespace kolamo
