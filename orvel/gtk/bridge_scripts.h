// The page-side scripts of the bridge, embedded at build time from
// bridge_page.js and bridge_relay.js.
#pragma once

#include <string_view>

namespace orvel::gtk {

// Runs in the page's own world of every frame, after the program's
// initialization scripts: defines window.__ORVEL__ and window.__ORVEL_IPC__.
std::string_view bridge_page_script();
// Runs in the isolated world kBridgeWorld of the top frame only.
std::string_view bridge_relay_script();

inline constexpr const char* kBridgeWorld = "orvel-bridge";
inline constexpr const char* kBridgeHandler = "orvel";

}  // namespace orvel::gtk
