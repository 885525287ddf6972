// The main window's settings as the page sees them: the JSON text of a
// WindowConfig and the initialization script that publishes it as
// `window.wexoConfig`.
#pragma once

#include <string>

#include "app/config/window_config.h"

namespace tovlen {

// One compact JSON object with the ten members in declaration order. Strings
// carry only the escapes \" \\ \b \t \n \f \r and \u00xx (lower case) for
// other control characters; numbers take their shortest round-trip form.
std::string write_window_config_json(const WindowConfig& config);

// "window.wexoConfig = " followed by write_window_config_json, nothing after.
std::string make_config_script(const WindowConfig& config);

}  // namespace tovlen
