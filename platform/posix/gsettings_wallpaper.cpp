#include "platform/posix/gsettings_wallpaper.h"

#include <gio/gio.h>

#include <memory>

#include "platform/posix/glib_quiet.h"
#include "platform/posix/session_bus.h"

namespace kolamo {
namespace {

struct Keys {
  const char* schema;
  const char* pictureKey;
  const char* darkPictureKey;  // null where the desktop has none
  bool plainPath;              // the picture is named by its path, not by a URI
};

Keys keysFor(GSettingsDesktop desktop) {
  switch (desktop) {
    case GSettingsDesktop::gnome:
      return {"org.gnome.desktop.background", "picture-uri", "picture-uri-dark", false};
    case GSettingsDesktop::cinnamon:
      return {"org.cinnamon.desktop.background", "picture-uri", nullptr, false};
    case GSettingsDesktop::mate:
      return {"org.mate.background", "picture-filename", nullptr, true};
  }
  return {"org.gnome.desktop.background", "picture-uri", nullptr, false};
}

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
struct GFree {
  void operator()(void* p) const { g_free(p); }
};

bool hasValue(GSettings* settings, const char* key, const std::string& wanted) {
  std::unique_ptr<char, GFree> value(g_settings_get_string(settings, key));
  return value && wanted == value.get();
}

bool sessionBusReachable() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (bus == nullptr) return false;
  g_object_unref(bus);
  return true;
}

}  // namespace

bool setGSettingsWallpaper(GSettingsDesktop desktop, const std::string& absolutePath, bool spanned,
                           std::string& why) {
  silenceGLibLog();
  if (!sessionBusNamed()) {
    why = "no session bus";
    return false;
  }
  const Keys keys = keysFor(desktop);
  // GSettings ends the process on a schema or key it does not know: look them up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source != nullptr ? g_settings_schema_source_lookup(source, keys.schema, TRUE) : nullptr;
  if (schema == nullptr || !g_settings_schema_has_key(schema, keys.pictureKey) ||
      !g_settings_schema_has_key(schema, "picture-options")) {
    if (schema != nullptr) g_settings_schema_unref(schema);
    why = std::string("the settings schema ") + keys.schema + " is not installed";
    return false;
  }
  const bool hasDark =
      keys.darkPictureKey != nullptr && g_settings_schema_has_key(schema, keys.darkPictureKey);
  g_settings_schema_unref(schema);

  std::string picture = absolutePath;
  if (!keys.plainPath) {
    std::unique_ptr<char, GFree> uri(g_filename_to_uri(absolutePath.c_str(), nullptr, nullptr));
    if (!uri) {
      why = "the path cannot be made a file URI";
      return false;
    }
    picture = uri.get();
  }
  const char* placement = spanned ? "spanned" : "centered";
  std::unique_ptr<GSettings, GObjectUnref> settings(g_settings_new(keys.schema));
  bool accepted = g_settings_set_string(settings.get(), keys.pictureKey, picture.c_str());
  if (hasDark) {
    accepted =
        g_settings_set_string(settings.get(), keys.darkPictureKey, picture.c_str()) && accepted;
  }
  accepted = g_settings_set_string(settings.get(), "picture-options", placement) && accepted;
  g_settings_sync();
  const bool kept = accepted && hasValue(settings.get(), keys.pictureKey, picture) &&
                    (!hasDark || hasValue(settings.get(), keys.darkPictureKey, picture)) &&
                    hasValue(settings.get(), "picture-options", placement);
  if (!kept) {
    why = sessionBusReachable() ? std::string("the settings in ") + keys.schema + " did not keep it"
                                : "no session bus";
  }
  return kept;
}

}  // namespace kolamo
