// The setup step and the handlers of the shortcut and of window events.
#pragma once

#include <string>

#include "app/config/wexo_config.h"
#include "orvel/app.h"

namespace tovlen {

// What start-up moves into the setup step; its one run consumes it.
struct SetupInputs {
  WexoConfig config;
  std::string data_directory;
  std::string activation_shortcut;  // empty: none
};

// Builds and shows the main window, then registers the activation shortcut
// when there is one. Every failure ends the program, so it always succeeds.
orvel::Status on_app_setup(const orvel::AppHandle& app, SetupInputs inputs);

// At every press of the activation shortcut: hides a visible main window,
// otherwise shows it and gives it the focus.
void toggle_main_window(const orvel::AppHandle& app);

// Answers a close request of any window by closing that window through the
// queued close, in place of the shell's default handling.
void on_main_window_event(orvel::WindowEvent event);

}  // namespace tovlen
