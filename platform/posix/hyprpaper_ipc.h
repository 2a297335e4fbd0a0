// hyprpaper's socket in a Hyprland session: one text request per connection, answered "ok" or
// with what went wrong.
#pragma once

#include <string>

namespace kolamo {

// The socket of a running hyprpaper for this session (HYPRLAND_INSTANCE_SIGNATURE):
// $XDG_RUNTIME_DIR/hypr/SIGNATURE/.hyprpaper.sock, else /tmp/hypr/SIGNATURE/.hyprpaper.sock, the
// first that accepts a connection; empty when none does.
std::string hyprpaperSocket();

// Sends `request` and reads the answer until hyprpaper closes the connection; false when the
// socket fails, the request does not fit in hyprpaper's one read (1023 bytes) or the answer is
// not "ok", with the answer (or what failed) in `answer`.
bool hyprpaperRequest(const std::string& socket, const std::string& request, std::string& answer);

}  // namespace kolamo
