// The settings of one window of the wrapper configuration, and their strict
// reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/json/record_reader.h"
#include "orvel/result.h"

namespace tovlen {

// Declaration order binds: it is the order of the array form, of the search
// for missing keys, of window_config_field_index and of the page's copy.
struct WindowConfig {
  std::string url;
  bool hide_title_bar = false;
  bool fullscreen = false;
  double width = 0.0;
  double height = 0.0;
  bool resizable = false;
  // "web" or "local"; the window builder refuses anything else, this reader
  // does not.
  std::string url_type;
  bool always_on_top = false;
  bool disabled_web_shortcuts = false;
  // Accelerator of the global shortcut that toggles the window; empty for none.
  std::string activation_shortcut;
};

// Reads the value that comes next, as an object of the ten keys or an array of
// the ten values, and leaves the reader just behind it.
orvel::Result<WindowConfig> read_window_config(JsonPullReader& reader);

// The field number of a decoded key, 0 to 9 in declaration order, or 10 for
// any other text. Exact, byte for byte.
std::size_t window_config_field_index(std::string_view key);

// Appends "struct WindowConfig".
void describe_window_config(std::string& message);

}  // namespace tovlen
