// System-wide keyboard shortcuts of the GTK backend (keybinder-3.0 on X11).
#pragma once

#include <functional>
#include <string_view>

#include "orvel/result.h"

namespace orvel::gtk {

// Registers the accelerator text ("CmdOrCtrl+Shift+K", "Alt+F1"); the handler
// runs on the main thread at every press until the process ends. An invalid
// text, or a combination the system refuses, is an error with a description.
Status bind_global_shortcut(std::string_view accelerator, std::function<void()> handler);

}  // namespace orvel::gtk
