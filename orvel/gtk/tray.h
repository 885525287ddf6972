// The system tray of the GTK backend (libayatana-appindicator3).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "orvel/context.h"
#include "orvel/result.h"
#include "orvel/tray.h"

namespace orvel::gtk {

class SystemTray {
 public:
  virtual ~SystemTray() = default;
};

// Creates the tray icon with `tray`'s menu. `on_event` runs on the main
// thread for every tray event. `app_id` names the indicator (the bundle
// identifier).
Result<std::unique_ptr<SystemTray>> create_system_tray(const Tray& tray, const Image& icon,
                                                       std::string_view app_id,
                                                       std::function<void(TrayEvent)> on_event);

}  // namespace orvel::gtk
