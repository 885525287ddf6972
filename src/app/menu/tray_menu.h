// The tray menu (Show, Hide, Quit) and what its items do.
#pragma once

#include "orvel/app.h"

namespace tovlen {

// The tray record with its three items, in menu order.
orvel::Tray build_tray();

// Show shows the main window, Hide minimizes it, Quit saves every window's
// state and ends the process with code 0; anything else does nothing.
void on_tray_event(const orvel::AppHandle& app, orvel::TrayEvent event);

// The listener handed to the shell: passes both unchanged to on_tray_event.
void tray_listener(const orvel::AppHandle& app, orvel::TrayEvent event);

}  // namespace tovlen
