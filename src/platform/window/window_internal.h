// Shared state of the window service's own files: the window registry and the queue's hooks.
#pragma once

#include <string>
#include <vector>

#include "platform/window/window.h"

namespace korvo::window::detail {

// Every live window, in creation order.
std::vector<Window*>& Registry();
void SetLastError(std::string text);
// Drops queued messages for a window that is going away.
void PurgeMessages(Window* window);
// Makes the current cursor take effect again (after a window is created).
void ApplyCurrentCursor();
// Installs the SDL message box as the sink of every box (interactive sessions only).
void InstallMessageBoxSink();

}  // namespace korvo::window::detail
