// sway's IPC socket (also spoken by other wlroots compositors): outputs and commands.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/compositor_outputs.h"

namespace kolamo {

// The active outputs in the compositor's order, their pixel sizes from their current modes
// (turned with their transforms); false when the socket cannot be used.
bool swayOutputs(const std::string& socketPath, std::vector<CompositorOutput>& outputs);

// Runs one command; false when the socket fails or the compositor reports no success, with
// its error text in `error` where it gave one.
bool swayCommand(const std::string& socketPath, const std::string& command, std::string& error);

// `text` as one argument of a sway command: in double quotes, with " and \ escaped.
std::string swayQuoted(const std::string& text);

}  // namespace kolamo
