/*
 * Opens GIO at run time and fills one process-wide table with the addresses of the GIO and GLib
 * functions the program calls. The first gioLibrary() does the work inside the initialisation of a
 * static, so threads that arrive together wait for one load. Success and failure are both
 * remembered: after a failed load, later calls return null without trying again.
 */
#include "platform/posix/gio_library.h"

#include "platform/shared_library.h"

namespace kolamo {
namespace {

// Stops at the first function not found and may leave the table half filled, which is why the
// caller gives out no table on false. A member added to GioLibrary needs a line here too, or its
// pointer stays null although the load succeeds.
bool load(GioLibrary& l) {
  void* lib = openSharedLibrary(KOLAMO_GIO_LIBRARY);
  // GLib's functions are found through GIO, which depends on it.
  return lib != nullptr && bindSharedFunction(lib, "g_bus_get_sync", l.busGetSync) &&
         bindSharedFunction(lib, "g_dbus_connection_call_sync", l.dbusConnectionCallSync) &&
         bindSharedFunction(lib, "g_dbus_error_get_remote_error", l.dbusErrorGetRemoteError) &&
         bindSharedFunction(lib, "g_dbus_error_strip_remote_error", l.dbusErrorStripRemoteError) &&
         bindSharedFunction(lib, "g_error_free", l.errorFree) &&
         bindSharedFunction(lib, "g_filename_to_uri", l.filenameToUri) &&
         bindSharedFunction(lib, "g_free", l.free) &&
         bindSharedFunction(lib, "g_get_user_runtime_dir", l.getUserRuntimeDir) &&
         bindSharedFunction(lib, "g_log_set_writer_func", l.logSetWriterFunc) &&
         bindSharedFunction(lib, "g_object_unref", l.objectUnref) &&
         bindSharedFunction(lib, "g_settings_get_string", l.settingsGetString) &&
         bindSharedFunction(lib, "g_settings_new", l.settingsNew) &&
         bindSharedFunction(lib, "g_settings_schema_has_key", l.settingsSchemaHasKey) &&
         bindSharedFunction(lib, "g_settings_schema_source_get_default",
                            l.settingsSchemaSourceGetDefault) &&
         bindSharedFunction(lib, "g_settings_schema_source_lookup", l.settingsSchemaSourceLookup) &&
         bindSharedFunction(lib, "g_settings_schema_unref", l.settingsSchemaUnref) &&
         bindSharedFunction(lib, "g_settings_set_string", l.settingsSetString) &&
         bindSharedFunction(lib, "g_settings_sync", l.settingsSync) &&
         bindSharedFunction(lib, "g_variant_equal", l.variantEqual) &&
         bindSharedFunction(lib, "g_variant_get_child_value", l.variantGetChildValue) &&
         bindSharedFunction(lib, "g_variant_get_variant", l.variantGetVariant) &&
         bindSharedFunction(lib, "g_variant_iter_init", l.variantIterInit) &&
         bindSharedFunction(lib, "g_variant_iter_next", l.variantIterNext) &&
         bindSharedFunction(lib, "g_variant_new", l.variantNew) &&
         bindSharedFunction(lib, "g_variant_new_int32", l.variantNewInt32) &&
         bindSharedFunction(lib, "g_variant_new_string", l.variantNewString) &&
         bindSharedFunction(lib, "g_variant_ref_sink", l.variantRefSink) &&
         bindSharedFunction(lib, "g_variant_unref", l.variantUnref);
}

}  // namespace

const GioLibrary* gioLibrary() {
  static const GioLibrary* const loaded = [] {
    // Static, so the address handed out stays valid until the process ends.
    static GioLibrary l{};
    return load(l) ? &l : nullptr;
  }();
  return loaded;
}

// The adjacent literals are joined at compile time, so KOLAMO_GIO_LIBRARY must be a string literal
// and callers must not free the result.
const char* gioMissing() { return "GIO (" KOLAMO_GIO_LIBRARY ") cannot be loaded"; }

}  // namespace kolamo
