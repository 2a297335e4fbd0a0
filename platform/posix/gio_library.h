// GIO and GLib, opened when the program first talks to a desktop through D-Bus or GSettings
// rather than when it starts: with GObject, libmount, SELinux and the rest they pull in, they
// are a fifth of the libraries the program would otherwise load before its first line. The
// table holds the functions our desktop steps call, under their names without the g_ prefix.
#pragma once

#include <gio/gio.h>

namespace kolamo {

struct GioLibrary {
  decltype(&g_bus_get_sync) busGetSync;
  decltype(&g_dbus_connection_call_sync) dbusConnectionCallSync;
  decltype(&g_dbus_error_get_remote_error) dbusErrorGetRemoteError;
  decltype(&g_dbus_error_strip_remote_error) dbusErrorStripRemoteError;
  decltype(&g_error_free) errorFree;
  decltype(&g_filename_to_uri) filenameToUri;
  decltype(&g_free) free;
  decltype(&g_get_user_runtime_dir) getUserRuntimeDir;
  decltype(&g_log_set_writer_func) logSetWriterFunc;
  decltype(&g_object_unref) objectUnref;
  decltype(&g_settings_get_string) settingsGetString;
  decltype(&g_settings_new) settingsNew;
  decltype(&g_settings_schema_has_key) settingsSchemaHasKey;
  decltype(&g_settings_schema_source_get_default) settingsSchemaSourceGetDefault;
  decltype(&g_settings_schema_source_lookup) settingsSchemaSourceLookup;
  decltype(&g_settings_schema_unref) settingsSchemaUnref;
  decltype(&g_settings_set_string) settingsSetString;
  decltype(&g_settings_sync) settingsSync;
  decltype(&g_variant_equal) variantEqual;
  decltype(&g_variant_get_child_value) variantGetChildValue;
  decltype(&g_variant_get_variant) variantGetVariant;
  decltype(&g_variant_iter_init) variantIterInit;
  decltype(&g_variant_iter_next) variantIterNext;
  decltype(&g_variant_new) variantNew;
  decltype(&g_variant_new_int32) variantNewInt32;
  decltype(&g_variant_new_string) variantNewString;
  decltype(&g_variant_ref_sink) variantRefSink;
  decltype(&g_variant_unref) variantUnref;
};

// The functions, loaded by the first call; null when the library or one of its functions cannot
// be found.
const GioLibrary* gioLibrary();

// The loaded table; only after gioLibrary() gave one.
inline const GioLibrary& gio() { return *gioLibrary(); }

// Why a step that needs GIO did nothing when gioLibrary() gave none.
const char* gioMissing();

}  // namespace kolamo
