// hyprpaper's socket in a Hyprland session: one text request per connection, answered "ok" or
// with what went wrong.
#pragma once

#include <string>

namespace kolamo {

// The socket of a running hyprpaper for this session (HYPRLAND_INSTANCE_SIGNATURE):
// $XDG_RUNTIME_DIR/hypr/SIGNATURE/.hyprpaper.sock, else /tmp/hypr/SIGNATURE/.hyprpaper.sock, the
// first that is a socket; empty when neither is.
std::string hyprpaperSocket();

// Sends `request` and reads the answer until hyprpaper closes the connection; false when the
// socket fails, the request does not fit in hyprpaper's one read (1023 bytes) or the answer is
// not "ok", with the answer (or what failed) in `answer`. `connected` tells whether anything
// accepted the connection (a socket left behind by a hyprpaper that ended does not).
bool hyprpaperRequest(const std::string& socket, const std::string& request, std::string& answer,
                      bool* connected = nullptr);

}  // namespace kolamo
