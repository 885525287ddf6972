/*
 * Opens an address with GIO's default handler, or with the program named by ORVEL_OPEN_COMMAND.
 */
#include "shell_open.h"

#include <gio/gio.h>

#include "orvel/paths.h"

namespace orvel::gtk {

Status open_in_browser(const std::string& address) {
  GError* error = nullptr;
  gboolean launched = FALSE;
  if (auto command = read_env_var("ORVEL_OPEN_COMMAND"); command && !command->empty()) {
    const gchar* argv[] = {command->c_str(), address.c_str(), nullptr};
    // The program is searched on PATH, and the spawn does not wait for the child to exit.
    launched = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, nullptr, &error);
  } else {
    launched = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  }
  if (launched) return {};
  // When there is no GError, a fixed message is used instead.
  std::string text = error ? error->message : "the address could not be opened";
  g_clear_error(&error);
  return Error{std::move(text)};
}

}  // namespace orvel::gtk
