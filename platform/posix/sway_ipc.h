// sway's IPC socket (also spoken by other wlroots compositors): outputs and commands.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kolamo {

struct SwayOutput {
  std::string name;
  MonitorRect rect;  // in the compositor's layout coordinates
};

// The active outputs in the compositor's order; false when the socket cannot be used.
bool swayOutputs(const std::string& socketPath, std::vector<SwayOutput>& outputs);

// Runs one command; false when the socket fails or the compositor reports no success, with
// its error text in `error` where it gave one.
bool swayCommand(const std::string& socketPath, const std::string& command, std::string& error);

// `text` as one argument of a sway command: in double quotes, with " and \ escaped.
std::string swayQuoted(const std::string& text);

}  // namespace kolamo
