/*
 * Asks the compositor for its outputs over a connection that lives only for the call. The first
 * roundtrip delivers the registry's globals, and onGlobal binds the outputs and the xdg-output
 * manager; the second delivers the events of those outputs and of the xdg outputs requested in
 * between. The listeners store what arrives in Output objects, and `described` turns each usable
 * one into a result afterwards. Client owns the connection and the objects bound on it, so an
 * early return releases them too.
 */
#include "platform/posix/wayland_outputs.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace kolamo {
namespace {

// One budget for both roundtrips together, since they share a single deadline.
constexpr int kAnswerWaitMs = 5000;

struct Output {
  wl_output* wl = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::string name;
  int32_t x = 0, y = 0;  // wl_output's own position, for a compositor without xdg-output
  int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  int32_t modeWidth = 0, modeHeight = 0;
  int32_t scale = 1;
  // Set when the xdg-output event arrives, because 0, 0 is a valid position and cannot mark a
  // missing one.
  bool logicalPosition = false, logicalSize = false;
  int32_t lx = 0, ly = 0, lw = 0, lh = 0;
};

struct Client {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  zxdg_output_manager_v1* xdgManager = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;
  bool layerShell = false;

  // Objects go before the connection they belong to. wl_output_release also tells the compositor,
  // but exists only from a certain interface version on; below it only the client's side can be
  // destroyed.
  ~Client() {
    for (const auto& o : outputs) {
      if (o->xdg != nullptr) zxdg_output_v1_destroy(o->xdg);
      if (o->wl != nullptr) {
        if (wl_output_get_version(o->wl) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
          wl_output_release(o->wl);
        } else {
          wl_output_destroy(o->wl);
        }
      }
    }
    if (xdgManager != nullptr) zxdg_output_manager_v1_destroy(xdgManager);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
  }
};

void onGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                const char*, const char*, int32_t transform) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
  o->transform = transform;
}
void onMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto* o = static_cast<Output*>(data);
  if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
    o->modeWidth = width;
    o->modeHeight = height;
  }
}
void onDone(void*, wl_output*) {}
void onScale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = factor; }
void onName(void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name; }
void onDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {onGeometry, onMode, onDone,
                                            onScale,    onName, onDescription};

void onLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->logicalPosition = true;
  o->lx = x;
  o->ly = y;
}
void onLogicalSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
  auto* o = static_cast<Output*>(data);
  o->logicalSize = true;
  o->lw = w;
  o->lh = h;
}
void onXdgDone(void*, zxdg_output_v1*) {}
void onXdgName(void* data, zxdg_output_v1*, const char* name) {
  auto* o = static_cast<Output*>(data);
  // The name from wl_output, sent from version 4 on, takes precedence; this one serves older
  // compositors.
  if (o->name.empty()) o->name = name;
}
void onXdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {onLogicalPosition, onLogicalSize, onXdgDone,
                                                    onXdgName, onXdgDescription};

void onGlobal(void* data, wl_registry* registry, uint32_t id, const char* interface,
              uint32_t version) {
  auto* c = static_cast<Client*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto o = std::make_unique<Output>();
    // kOutputListener covers the events up to version 4, so no higher version is asked for: a
    // newer event would find no handler.
    o->wl = static_cast<wl_output*>(
        wl_registry_bind(registry, id, &wl_output_interface, std::min<uint32_t>(version, 4)));
    // The listener keeps this raw address, so Output objects are held by unique_ptr and stay put
    // when the vector grows.
    wl_output_add_listener(o->wl, &kOutputListener, o.get());
    c->outputs.push_back(std::move(o));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    c->xdgManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry, id, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 3)));
  } else if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) {
    c->layerShell = true;
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onSyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {onSyncDone};

// wl_display_roundtrip with a bound: false when the compositor does not answer in time or the
// connection fails.
bool roundtrip(wl_display* display, std::chrono::steady_clock::time_point deadline) {
  bool done = false;
  // The compositor handles requests in order, so the answer to this one comes after the events
  // caused by earlier requests.
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kSyncListener, &done);
  while (!done) {
    // Fails while events are still queued; they are dispatched first, which may already set
    // `done`. Once it succeeds, the read must be ended by wl_display_read_events or
    // wl_display_cancel_read on every path.
    if (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) break;
      continue;
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{wl_display_get_fd(display), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&waiting, 1, int(left.count())) : 0;
    if (ready > 0) {
      if (wl_display_read_events(display) != 0) break;
    } else {
      wl_display_cancel_read(display);
      if (ready == 0 || errno != EINTR) break;
    }
    if (wl_display_dispatch_pending(display) < 0) break;
  }
  // `done` lives on this stack frame, so the callback must be gone before returning, or a late
  // answer would write to it.
  wl_callback_destroy(sync);
  return done;
}

void quietLog(const char*, va_list) {}

CompositorOutput described(const Output& o) {
  CompositorOutput out;
  out.name = o.name;
  const bool quarter = (o.transform & 1) != 0;  // 90 and 270 degrees, flipped or not
  // Modes are given unrotated: 3840x2160 with a quarter turn becomes 2160x3840. At scale 2 and
  // without xdg-output the logical size is then 1080x1920.
  out.pixelWidth = quarter ? o.modeHeight : o.modeWidth;
  out.pixelHeight = quarter ? o.modeWidth : o.modeHeight;
  const int32_t scale = o.scale > 0 ? o.scale : 1;
  const int32_t x = o.logicalPosition ? o.lx : o.x, y = o.logicalPosition ? o.ly : o.y;
  const int32_t w = o.logicalSize && o.lw > 0 ? o.lw : out.pixelWidth / scale;
  const int32_t h = o.logicalSize && o.lh > 0 ? o.lh : out.pixelHeight / scale;
  out.logical = {x, y, x + w, y + h};
  // Computed from the widths, so fractional scales come through: 2560 pixels over 2048 logical
  // units give 1.25, which wl_output's integer scale cannot express.
  out.scale = w > 0 ? double(out.pixelWidth) / w : 1;
  return out;
}

}  // namespace

bool readWaylandSession(WaylandSession& session) {
  session = {};
  // Checked here because wl_display_connect would otherwise try a default socket name.
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  wl_log_set_handler_client(quietLog);  // failures are reported by our own line
  Client c;
  c.display = wl_display_connect(nullptr);
  if (c.display == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  c.registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(c.registry, &kRegistryListener, &c);
  if (!roundtrip(c.display, deadline)) return false;
  for (const auto& o : c.outputs) {
    if (c.xdgManager == nullptr) break;
    o->xdg = zxdg_output_manager_v1_get_xdg_output(c.xdgManager, o->wl);
    zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
  }
  // Outputs were bound while the first roundtrip dispatched, after its sync request was sent, so a
  // second one is needed for their events.
  if (!roundtrip(c.display, deadline)) return false;
  session.layerShell = c.layerShell;
  for (const auto& o : c.outputs) {
    if (o->name.empty() || o->modeWidth <= 0 || o->modeHeight <= 0) continue;
    session.outputs.push_back(described(*o));
  }
  return true;
}

}  // namespace kolamo
