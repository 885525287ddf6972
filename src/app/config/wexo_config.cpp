/*
 * Reads the top-level configuration into a default WexoConfig. The record reader maps field 0 to
 * the window list, 1 to the per-platform user-agent strings and 2 to the tray booleans, and fill
 * moves each nested result into its member. Any key outside the three, such as `inject`, is passed
 * over by the record reader.
 */
#include "app/config/wexo_config.h"

#include <array>
#include <string_view>

#include "util/json/record_reader.h"

namespace tovlen {

namespace {

constexpr std::array<std::string_view, 3> kKeys = {"windows", "user_agent", "system_tray"};

const RecordShape kShape{kKeys, describe_wexo_config,
                         "struct WexoConfig with 3 elements"};

// The `windows` list: a JSON array of window entries, any number of them.
orvel::Status read_window_list(JsonPullReader& reader, std::vector<WindowConfig>& windows) {
  auto opening = reader.next();
  if (!opening) return opening.error();
  if (opening.value()->kind != JsonTokenKind::ArrayStart) {
    return invalid_type_error(reader, *opening.value(), "a sequence");
  }
  // Peeks so that the closing bracket ends the list without being handed to the window reader, and
  // an empty array gives an empty list.
  for (;;) {
    auto upcoming = reader.peek();
    if (!upcoming) return upcoming.error();
    if (upcoming.value()->kind == JsonTokenKind::ArrayEnd) {
      (void)reader.next();
      return {};
    }
    auto window = read_window_config(reader);
    if (!window) return window.error();
    windows.push_back(std::move(window).value());
  }
}

// Moves a nested record into its field, or gives back its error.
template <class T>
orvel::Status fill(orvel::Result<T> read, T& field) {
  if (!read) return read.error();
  field = std::move(read).value();
  return {};
}

}  // namespace

void describe_wexo_config(std::string& message) { message += "struct WexoConfig"; }

orvel::Result<WexoConfig> read_wexo_config(JsonPullReader& reader) {
  WexoConfig config;
  auto read = read_record(reader, kShape, [&](std::size_t field) -> orvel::Status {
    switch (field) {
      case 0: return read_window_list(reader, config.windows);
      case 1: return fill(read_platform_strings(reader), config.user_agent);
      // Field 2 is the only number left, since the record reader calls back only below three.
      default: return fill(read_platform_bools(reader), config.system_tray);
    }
  });
  if (!read) return read.error();
  return config;
}

}  // namespace tovlen
