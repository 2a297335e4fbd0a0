/*
 * Installs, once per process, a GLib log writer that reports every message as handled and prints
 * nothing.
 */
#include "platform/posix/glib_quiet.h"

#include <glib.h>

#include <mutex>

namespace kolamo {

void silenceGLibLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_writer_func(
        [](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
        nullptr, nullptr);
  });
}

}  // namespace kolamo
