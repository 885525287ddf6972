// The wrapper configuration: the windows, the user agent and the tray switch,
// and its strict reader.
#pragma once

#include <string>
#include <vector>

#include "util/json/record_reader.h"
#include "app/config/platform_specific.h"
#include "app/config/window_config.h"
#include "orvel/result.h"

namespace tovlen {

// Declaration order binds, as for WindowConfig. The document's `inject` key
// has no field: it is skipped.
struct WexoConfig {
  // In document order; may be empty here, start-up refuses that.
  std::vector<WindowConfig> windows;
  PlatformSpecific<std::string> user_agent;
  PlatformSpecific<bool> system_tray;
};

// Reads the value that comes next, as an object of the three keys or an array
// of the three values, and leaves the reader just behind it.
orvel::Result<WexoConfig> read_wexo_config(JsonPullReader& reader);

// Appends "struct WexoConfig".
void describe_wexo_config(std::string& message);

}  // namespace tovlen
