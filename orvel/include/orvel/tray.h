// The system tray: a menu of identifier/title items and a click listener.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orvel {

class AppBackend;
using AppHandle = std::shared_ptr<AppBackend>;

struct TrayMenuItem {
  std::string id;
  std::string title;
  bool enabled = true;
};

struct TrayMenu {
  std::vector<TrayMenuItem> items;
};

// A tray record: the menu; no tooltip and no title.
struct Tray {
  TrayMenu menu;
};

struct TrayEvent {
  enum class Kind { MenuItemClick, Other };
  Kind kind = Kind::Other;
  std::string item_id;  // set for MenuItemClick
};

// Called on the main thread for every tray event.
using TrayListener = std::function<void(const AppHandle& app, TrayEvent event)>;

inline TrayMenuItem new_tray_menu_item(std::string id, std::string title) {
  return TrayMenuItem{std::move(id), std::move(title), true};
}
inline TrayMenu& add_tray_menu_item(TrayMenu& menu, TrayMenuItem item) {
  menu.items.push_back(std::move(item));
  return menu;
}
inline Tray new_tray() { return Tray{}; }
inline Tray& set_tray_menu(Tray& tray, TrayMenu menu) {
  tray.menu = std::move(menu);
  return tray;
}

}  // namespace orvel
