#include "main/setup.h"

#include "app/window/main_window.h"
#include "util/fatal.h"

namespace tovlen {

orvel::Status on_app_setup(const orvel::AppHandle& app, SetupInputs inputs) {
  orvel::Window window =
      build_main_window(app, std::move(inputs.config), std::move(inputs.data_directory));
  expect_ok(orvel::show_window(window), "show");

  // The text goes to the shell as it stands: a text of blanks is a shortcut
  // text too, and the shell judges it.
  if (!inputs.activation_shortcut.empty()) {
    orvel::AppHandle handle = orvel::clone_app_handle(app);
    auto manager = orvel::global_shortcut_manager(handle);
    auto registered = orvel::register_global_shortcut(
        manager, inputs.activation_shortcut, [handle] { toggle_main_window(handle); });
    if (!registered) end_program("Error registering global evoke shortcuts!", registered.error());
  }
  return {};
}

void toggle_main_window(const orvel::AppHandle& app) {
  orvel::Window window = require_main_window(app);
  auto visible = orvel::is_window_visible(window);
  if (!visible) end_program("window operation `is_visible` failed", visible.error());
  // A minimized window counts as visible and is hidden; showing never
  // un-minimizes, the focus brings the window forward.
  if (visible.value()) {
    expect_ok(orvel::hide_window(window), "hide");
  } else {
    expect_ok(orvel::show_window(window), "show");
    expect_ok(orvel::focus_window(window), "focus");
  }
}

void on_main_window_event(orvel::WindowEvent event) {
  if (event.kind != orvel::WindowEventKind::CloseRequested || !event.close_request) return;
  expect_ok(orvel::close_window(event.window), "close");
  orvel::prevent_default_close(*event.close_request);
}

}  // namespace tovlen
