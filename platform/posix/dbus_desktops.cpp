/*
 * Sets the wallpaper through blocking D-Bus calls on the session bus, to Xfconf for Xfce and to
 * the shell for Plasma. For Xfce, `setXfceWallpaper` lists the backdrop properties, then writes an
 * image and a style for each and reads both back. For Plasma the work is split: `plasmaScript`
 * only builds JavaScript text with the pictures in it, and `runPlasmaScript` sends that text for
 * the shell to evaluate. Both functions that talk to the bus first check that the GIO library is
 * there, because the calls after that go through `gio()`.
 */
#include "platform/posix/dbus_desktops.h"

#include <memory>
#include <regex>

#include "platform/json_writer.h"
#include "platform/posix/gio_library.h"
#include "platform/posix/glib_quiet.h"
#include "platform/posix/session_bus.h"

namespace kolamo {
namespace {

constexpr int kCallTimeoutMs = 10000;

// One deleter serves both handle types by overload. `unique_ptr` does not call it for null, so a
// failed call needs no special handling.
struct Unref {
  void operator()(GDBusConnection* p) const { gio().objectUnref(p); }
  void operator()(GVariant* p) const { gio().variantUnref(p); }
};
using Connection = std::unique_ptr<GDBusConnection, Unref>;
using Variant = std::unique_ptr<GVariant, Unref>;

// Null stands both for a session that names no bus and for a failed connection; the GError's text
// is dropped, so callers report the two alike.
Connection sessionBus() {
  silenceGLibLog();
  if (!sessionBusNamed()) return nullptr;
  GError* error = nullptr;
  Connection bus(gio().busGetSync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (error != nullptr) gio().errorFree(error);
  return bus;
}

// A method call whose reply is returned (null on an error reply, `error` filled).
Variant call(GDBusConnection* bus, const char* service, const char* object, const char* interface,
             const char* method, GVariant* arguments, std::string& error,
             std::string* errorName = nullptr) {
  GError* failure = nullptr;
  // The call takes over a floating `arguments`, which is why callers pass a fresh `variantNew` and
  // never release it.
  Variant reply(gio().dbusConnectionCallSync(bus, service, object, interface, method, arguments,
                                             nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                             nullptr, &failure));
  if (failure != nullptr) {
    if (errorName != nullptr) {
      // The remote name has to be read before the strip below, which removes it from the message.
      // It is null for a failure that did not come from the peer, such as a timeout, and
      // `errorName` is then empty.
      char* name = gio().dbusErrorGetRemoteError(failure);
      *errorName = name != nullptr ? name : "";
      gio().free(name);
    }
    gio().dbusErrorStripRemoteError(failure);
    error = failure->message;
    gio().errorFree(failure);
  }
  return reply;
}

Variant xfconf(GDBusConnection* bus, const char* method, GVariant* arguments, std::string& error,
               std::string* errorName = nullptr) {
  return call(bus, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", method, arguments,
              error, errorName);
}

std::vector<std::string> backdropImageProperties(GVariant* all) {
  // Matches ".../monitorHDMI-1/workspace0/last-image", for instance. `[^/]+` keeps the monitor's
  // name within one path component, and the `image-style` neighbours do not match.
  static const std::regex pattern("^/backdrop/screen0/monitor[^/]+/workspace[0-9]+/last-image$");
  std::vector<std::string> found;
  // The reply is a tuple whose only member is the dictionary. It must outlive the loop, since the
  // iterator and the keys point into it.
  GVariant* dict = gio().variantGetChildValue(all, 0);
  GVariantIter it;
  gio().variantIterInit(&it, dict);
  const char* key = nullptr;
  GVariant* value = nullptr;
  // `&s` lends the key without a copy, so it is not freed, while `v` hands out a new reference
  // that each pass must release.
  while (gio().variantIterNext(&it, "{&sv}", &key, &value)) {
    if (std::regex_match(key, pattern)) found.emplace_back(key);
    gio().variantUnref(value);
  }
  gio().variantUnref(dict);
  return found;
}

bool propertyIs(GDBusConnection* bus, const std::string& property, GVariant* wanted) {
  // Kept apart from the caller's text: when the write succeeds but the value did not stick, the
  // caller's `error` stays empty.
  std::string error;
  Variant reply = xfconf(bus, "GetProperty",
                         gio().variantNew("(ss)", "xfce4-desktop", property.c_str()), error);
  bool same = false;
  if (reply) {
    // The value is wrapped twice, in the reply's tuple and in a variant, and both layers come off
    // before comparing. `variantEqual` also compares types, so an equal number of another integer
    // type does not count.
    GVariant* boxed = gio().variantGetChildValue(reply.get(), 0);
    GVariant* value = gio().variantGetVariant(boxed);
    same = gio().variantEqual(value, wanted);
    gio().variantUnref(value);
    gio().variantUnref(boxed);
  }
  return same;
}

bool setProperty(GDBusConnection* bus, const std::string& property, GVariant* value,
                 std::string& error) {
  // A new GVariant is floating, and packing it into the arguments would give them its only
  // reference. Taking one here keeps `value` alive for the comparison after the call.
  gio().variantRefSink(value);
  Variant owned(value);
  Variant reply =
      xfconf(bus, "SetProperty",
             gio().variantNew("(ssv)", "xfce4-desktop", property.c_str(), value), error);
  return reply && propertyIs(bus, property, value);
}

std::string fileUri(const std::string& path) {
  // Without GIO the script is never run.
  if (gioLibrary() == nullptr) return "";
  char* uri = gio().filenameToUri(path.c_str(), nullptr, nullptr);
  std::string out = uri != nullptr ? uri : "";
  gio().free(uri);
  return out;
}

}  // namespace

bool setXfceWallpaper(const std::string& picture, bool spanned, int& set, std::string& why) {
  set = 0;
  if (gioLibrary() == nullptr) {
    why = gioMissing();
    return false;
  }
  Connection bus = sessionBus();
  if (!bus) {
    why = "no session bus";
    return false;
  }
  std::string error, errorName;
  Variant all = xfconf(bus.get(), "GetAllProperties",
                       gio().variantNew("(ss)", "xfce4-desktop", "/backdrop"), error, &errorName);
  // PropertyNotFound means that Xfconf answered but has nothing under /backdrop, so it passes on
  // to the empty-list message below.
  if (!all && errorName != "org.xfce.Xfconf.Error.PropertyNotFound") {
    why = "Xfconf cannot be reached (" + error + ")";
    return false;
  }
  const std::vector<std::string> images =
      all ? backdropImageProperties(all.get()) : std::vector<std::string>();
  if (images.empty()) {
    why = "the xfce4-desktop channel lists no backdrop";
    return false;
  }
  for (const std::string& image : images) {
    // Cuts the 10 characters of "last-image", so ".../workspace0/last-image" gives
    // ".../workspace0/image-style" for the same backdrop.
    const std::string style =
        image.substr(0, image.size() - std::string("last-image").size()) + "image-style";
    // The first failure ends the run without undoing anything: backdrops already done keep the new
    // picture, and `set` tells how many had both values confirmed.
    if (!setProperty(bus.get(), image, gio().variantNewString(picture.c_str()), error) ||
        !setProperty(bus.get(), style, gio().variantNewInt32(spanned ? 6 : 1), error)) {
      why = "Xfconf did not keep " + image + (error.empty() ? "" : " (" + error + ")");
      return false;
    }
    ++set;
  }
  return true;
}

std::string plasmaScript(const std::vector<PlasmaPicture>& pictures, const std::string& fallback) {
  // The quoting by `jsonStringLiteral` keeps quotes or backslashes in a URI from ending the
  // script's string early.
  std::string script = "var pictures = [";
  for (size_t i = 0; i < pictures.size(); ++i) {
    const PlasmaPicture& p = pictures[i];
    script += (i ? ", " : "") + std::string("{x: ") + std::to_string(p.x) +
              ", y: " + std::to_string(p.y) + ", width: " + std::to_string(p.width) +
              ", height: " + std::to_string(p.height) +
              ", uri: " + jsonStringLiteral(fileUri(p.file)) + "}";
  }
  // For example, pictures at x 0 and 2560, each 2560 wide, equal no Plasma screen at x 0 and 1280,
  // each 1280 wide. The counts agree, so the screen at 1280, second in order, gets the picture at
  // 2560. With no pictures the counts differ and the fallback goes everywhere.
  script += "];\nvar fallback = " + jsonStringLiteral(fileUri(fallback)) + ";\n";
  // Plasma's screens and our monitors may differ by where the origin is; on a scaled screen
  // Plasma gives its geometry in its own units, so where no screen has a monitor's pixels the
  // screens are matched to the monitors by their order from left to right, then top to bottom.
  // Each part has its monitor's pixels: stretched (FillMode 0) to its screen it is shown pixel
  // for pixel whatever the scale. The whole picture is shown as it is, centred (6).
  script +=
      "function byPlace(a, b) { return a.x - b.x || a.y - b.y; }\n"
      "function corner(rects) {\n"
      "  var c = {x: Infinity, y: Infinity};\n"
      "  for (var i = 0; i < rects.length; i++) {\n"
      "    c.x = Math.min(c.x, rects[i].x); c.y = Math.min(c.y, rects[i].y);\n"
      "  }\n"
      "  return c;\n"
      "}\n"
      "var screens = [];\n"
      "for (var s = 0; s < screenCount; s++) screens.push(screenGeometry(s));\n"
      "var ours = corner(pictures), theirs = corner(screens);\n"
      "function pictureFor(screen) {\n"
      "  var g = screenGeometry(screen);\n"
      "  for (var i = 0; i < pictures.length; i++) {\n"
      "    var p = pictures[i];\n"
      "    if (p.x - ours.x == g.x - theirs.x && p.y - ours.y == g.y - theirs.y &&\n"
      "        p.width == g.width && p.height == g.height) return p.uri;\n"
      "  }\n"
      "  if (pictures.length != screens.length) return fallback;\n"
      "  var placed = screens.slice().sort(byPlace), ordered = pictures.slice().sort(byPlace);\n"
      "  for (var r = 0; r < placed.length; r++) {\n"
      "    if (placed[r].x == g.x && placed[r].y == g.y) return ordered[r].uri;\n"
      "  }\n"
      "  return fallback;\n"
      "}\n"
      "var all = desktops();\n"
      "for (var d = 0; d < all.length; d++) {\n"
      "  var desktop = all[d];\n"
      "  desktop.wallpaperPlugin = \"org.kde.image\";\n"
      "  desktop.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
      "  var uri = pictureFor(desktop.screen);\n"
      "  desktop.writeConfig(\"Image\", uri);\n"
      "  desktop.writeConfig(\"FillMode\", uri == fallback ? 6 : 0);\n"
      "}\n";
  return script;
}

bool runPlasmaScript(const std::string& script, std::string& why) {
  if (gioLibrary() == nullptr) {
    why = gioMissing();
    return false;
  }
  Connection bus = sessionBus();
  if (!bus) {
    why = "no session bus";
    return false;
  }
  std::string error, errorName;
  Variant reply =
      call(bus.get(), "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell",
           "evaluateScript", gio().variantNew("(s)", script.c_str()), error, &errorName);
  // The bus itself gives these two errors when no process owns the service name, which tells a
  // missing shell from one that answered with an error.
  const bool absent = errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                      errorName == "org.freedesktop.DBus.Error.NameHasNoOwner";
  if (!reply) {
    why = absent ? "the Plasma shell is not running"
                 : "the Plasma shell refused the script (" + error + ")";
    return false;
  }
  return true;
}

}  // namespace kolamo
