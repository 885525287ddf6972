/*
 * Builds the tray with three items and maps each clicked item id to a window action or to the end
 * of the process. on_tray_event is reached through tray_listener, which app_main installs with the
 * tray.
 */
#include "app/menu/tray_menu.h"

#include "app/window/main_window.h"
#include "orvel/plugins/window_state.h"
#include "util/fatal.h"

namespace tovlen {

orvel::Tray build_tray() {
  orvel::TrayMenu menu;
  orvel::add_tray_menu_item(menu, orvel::new_tray_menu_item("show_app", "Show"));
  orvel::add_tray_menu_item(menu, orvel::new_tray_menu_item("hide_app", "Hide"));
  orvel::add_tray_menu_item(menu, orvel::new_tray_menu_item("quit", "Quit"));
  orvel::Tray tray = orvel::new_tray();
  orvel::set_tray_menu(tray, std::move(menu));
  return tray;
}

void on_tray_event(const orvel::AppHandle& app, orvel::TrayEvent event) {
  if (event.kind != orvel::TrayEvent::Kind::MenuItemClick) return;
  const std::string& id = event.item_id;
  // These ids must match the ones build_tray gives its items; a click on any other id does
  // nothing.
  if (id == "quit") {
    // A failed save must not keep the user from quitting.
    (void)orvel::window_state::save_all_window_states(app, orvel::window_state::kAll);
    // Saving comes first, so the states are written before the process ends.
    orvel::exit_process(app, 0);
  } else if (id == "hide_app") {
    // Minimize, not hide: the window stays in the task bar.
    expect_ok(orvel::minimize_window(require_main_window(app)), "minimize");
  } else if (id == "show_app") {
    expect_ok(orvel::show_window(require_main_window(app)), "show");
  }
}

void tray_listener(const orvel::AppHandle& app, orvel::TrayEvent event) {
  on_tray_event(app, std::move(event));
}

}  // namespace tovlen
