#include "platform/posix/gio_library.h"

#include "platform/shared_library.h"

namespace kolamo {
namespace {

template <typename F>
bool bind(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(sharedLibraryFunction(library, name));
  return f != nullptr;
}

bool load(GioLibrary& l) {
  void* lib = openSharedLibrary(KOLAMO_GIO_LIBRARY);
  // GLib's functions are found through GIO, which depends on it.
  return lib != nullptr && bind(lib, "g_bus_get_sync", l.busGetSync) &&
         bind(lib, "g_dbus_connection_call_sync", l.dbusConnectionCallSync) &&
         bind(lib, "g_dbus_error_get_remote_error", l.dbusErrorGetRemoteError) &&
         bind(lib, "g_dbus_error_strip_remote_error", l.dbusErrorStripRemoteError) &&
         bind(lib, "g_error_free", l.errorFree) &&
         bind(lib, "g_filename_to_uri", l.filenameToUri) && bind(lib, "g_free", l.free) &&
         bind(lib, "g_get_user_runtime_dir", l.getUserRuntimeDir) &&
         bind(lib, "g_log_set_writer_func", l.logSetWriterFunc) &&
         bind(lib, "g_object_unref", l.objectUnref) &&
         bind(lib, "g_settings_get_string", l.settingsGetString) &&
         bind(lib, "g_settings_new", l.settingsNew) &&
         bind(lib, "g_settings_schema_has_key", l.settingsSchemaHasKey) &&
         bind(lib, "g_settings_schema_source_get_default", l.settingsSchemaSourceGetDefault) &&
         bind(lib, "g_settings_schema_source_lookup", l.settingsSchemaSourceLookup) &&
         bind(lib, "g_settings_schema_unref", l.settingsSchemaUnref) &&
         bind(lib, "g_settings_set_string", l.settingsSetString) &&
         bind(lib, "g_settings_sync", l.settingsSync) &&
         bind(lib, "g_variant_equal", l.variantEqual) &&
         bind(lib, "g_variant_get_child_value", l.variantGetChildValue) &&
         bind(lib, "g_variant_get_variant", l.variantGetVariant) &&
         bind(lib, "g_variant_iter_init", l.variantIterInit) &&
         bind(lib, "g_variant_iter_next", l.variantIterNext) &&
         bind(lib, "g_variant_new", l.variantNew) &&
         bind(lib, "g_variant_new_int32", l.variantNewInt32) &&
         bind(lib, "g_variant_new_string", l.variantNewString) &&
         bind(lib, "g_variant_ref_sink", l.variantRefSink) &&
         bind(lib, "g_variant_unref", l.variantUnref);
}

}  // namespace

const GioLibrary* gioLibrary() {
  static const GioLibrary* const loaded = [] {
    static GioLibrary l{};
    return load(l) ? &l : nullptr;
  }();
  return loaded;
}

const char* gioMissing() { return "GIO (" KOLAMO_GIO_LIBRARY ") cannot be loaded"; }

}  // namespace kolamo
