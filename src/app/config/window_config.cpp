/*
 * Reads one window's settings. The ten keys are in WindowConfig's declaration order, so a field
 * number from the record reader selects both the key and the member the switch fills. The same
 * table serves window_config_field_index.
 */
#include "app/config/window_config.h"

#include <array>

#include "util/json/record_reader.h"

namespace tovlen {

namespace {

constexpr std::array<std::string_view, 10> kKeys = {
    "url",       "hide_title_bar", "fullscreen",    "width",                  "height",
    "resizable", "url_type",       "always_on_top", "disabled_web_shortcuts", "activation_shortcut",
};

const RecordShape kShape{kKeys, describe_window_config,
                         "struct WindowConfig with 10 elements"};

}  // namespace

// Unknown text gives 10, the table's size.
std::size_t window_config_field_index(std::string_view key) { return index_of_key(kKeys, key); }

void describe_window_config(std::string& message) { message += "struct WindowConfig"; }

orvel::Result<WindowConfig> read_window_config(JsonPullReader& reader) {
  WindowConfig config;
  auto read = read_record(reader, kShape, [&](std::size_t field) -> orvel::Status {
    switch (field) {
      case 0: return read_text(reader, config.url);
      case 1: return read_boolean(reader, config.hide_title_bar);
      case 2: return read_boolean(reader, config.fullscreen);
      case 3: return read_number(reader, config.width);
      case 4: return read_number(reader, config.height);
      case 5: return read_boolean(reader, config.resizable);
      case 6: return read_text(reader, config.url_type);
      case 7: return read_boolean(reader, config.always_on_top);
      case 8: return read_boolean(reader, config.disabled_web_shortcuts);
      // Only field 9, activation_shortcut, reaches here, as the record reader never calls back
      // with 10 or more.
      default: return read_text(reader, config.activation_shortcut);
    }
  });
  if (!read) return read.error();
  return config;
}

}  // namespace tovlen
