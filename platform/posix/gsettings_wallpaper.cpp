/*
 * Sets the desktop wallpaper through GSettings for GNOME, Cinnamon or MATE. It loads GIO, checks
 * for a session bus and looks up schema and keys before it touches the settings; then it writes
 * picture and placement, syncs and reads the values back. Success means that the values were kept,
 * and otherwise `why` gets the reason.
 */
#include "platform/posix/gsettings_wallpaper.h"

#include <memory>

#include "platform/posix/gio_library.h"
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
  void operator()(void* p) const { gio().objectUnref(p); }
};
struct GFree {
  void operator()(void* p) const { gio().free(p); }
};

// The string GSettings returns belongs to the caller, so the unique_ptr frees it with g_free.
bool hasValue(GSettings* settings, const char* key, const std::string& wanted) {
  std::unique_ptr<char, GFree> value(gio().settingsGetString(settings, key));
  return value && wanted == value.get();
}

// Used only to choose the message after a failed write. The connection comes with a reference of
// its own, which is given back here.
bool sessionBusReachable() {
  GError* error = nullptr;
  GDBusConnection* bus = gio().busGetSync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error != nullptr) gio().errorFree(error);
  if (bus == nullptr) return false;
  gio().objectUnref(bus);
  return true;
}

}  // namespace

bool setGSettingsWallpaper(GSettingsDesktop desktop, const std::string& absolutePath, bool spanned,
                           std::string& why) {
  if (gioLibrary() == nullptr) {
    why = gioMissing();
    return false;
  }
  silenceGLibLog();
  if (!sessionBusNamed()) {
    why = "no session bus";
    return false;
  }
  const Keys keys = keysFor(desktop);
  // GSettings ends the process on a schema or key it does not know: look them up first.
  GSettingsSchemaSource* source = gio().settingsSchemaSourceGetDefault();
  GSettingsSchema* schema =
      source != nullptr ? gio().settingsSchemaSourceLookup(source, keys.schema, TRUE) : nullptr;
  if (schema == nullptr || !gio().settingsSchemaHasKey(schema, keys.pictureKey) ||
      !gio().settingsSchemaHasKey(schema, "picture-options")) {
    if (schema != nullptr) gio().settingsSchemaUnref(schema);
    why = std::string("the settings schema ") + keys.schema + " is not installed";
    return false;
  }
  // The dark key is optional even for GNOME: a schema without it gets only the main picture, as
  // writing an unknown key would end the process.
  const bool hasDark =
      keys.darkPictureKey != nullptr && gio().settingsSchemaHasKey(schema, keys.darkPictureKey);
  gio().settingsSchemaUnref(schema);

  std::string picture = absolutePath;
  if (!keys.plainPath) {
    std::unique_ptr<char, GFree> uri(gio().filenameToUri(absolutePath.c_str(), nullptr, nullptr));
    if (!uri) {
      why = "the path cannot be made a file URI";
      return false;
    }
    picture = uri.get();
  }
  const char* placement = spanned ? "spanned" : "centered";
  std::unique_ptr<GSettings, GObjectUnref> settings(gio().settingsNew(keys.schema));
  bool accepted = gio().settingsSetString(settings.get(), keys.pictureKey, picture.c_str());
  if (hasDark) {
    // The call stands before `&& accepted`, so this key is written even when the one before was
    // refused.
    accepted =
        gio().settingsSetString(settings.get(), keys.darkPictureKey, picture.c_str()) && accepted;
  }
  accepted = gio().settingsSetString(settings.get(), "picture-options", placement) && accepted;
  // Writes may still be on their way to the settings store; the sync waits for them, so that the
  // values read next show what was kept.
  gio().settingsSync();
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
