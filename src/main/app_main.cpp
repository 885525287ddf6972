/*
 * Reads the two built-in documents and creates the data directory. It then registers the tray,
 * plugins, command, download, setup and window-event handlers on one builder before running the
 * shell. The main window is built later, inside the setup step, from inputs moved there.
 */
#include "main/app_main.h"

#include "app/invoke/dispatch.h"
#include "app/invoke/web_view_download.h"
#include "app/menu/tray_menu.h"
#include "main/setup.h"
#include "orvel/app.h"
#include "orvel/plugins/oauth.h"
#include "orvel/plugins/window_state.h"
#include "util/builtin_documents.h"
#include "util/data_directory.h"
#include "util/fatal.h"

namespace tovlen {

void app_main() {
  WexoConfig config = read_wrapper_config(builtin_wrapper_document());
  const std::string product_name = read_product_name(builtin_shell_document());
  std::string data_directory = prepare_data_directory(product_name);

  orvel::AppBuilder builder = orvel::new_app_builder();
  orvel::Tray tray = build_tray();
  // The tray record is always built, but it is installed only when the configuration asks for it
  // on Linux.
  if (config.system_tray.linux) orvel::install_tray(builder, std::move(tray), tray_listener);

  // This is checked before front() here and in build_main_window, which both take the first window
  // entry.
  if (config.windows.empty()) end_program("index out of bounds: the window list is empty but the index is 0");
  std::string activation_shortcut = config.windows.front().activation_shortcut;

  orvel::window_state::Options state_options;
  state_options.state_flags = orvel::window_state::kAll;
  orvel::register_plugin(builder, orvel::window_state::build_window_state_plugin(state_options));
  orvel::register_plugin(builder, orvel::oauth::build_oauth_plugin());

  orvel::set_command_handler(builder, dispatch_page_command);
  orvel::set_download_handler(builder, web_view_download_handler());
  // std::function needs a copyable closure; the inputs are moved out at the
  // step's one run.
  auto inputs = std::make_shared<SetupInputs>(
      SetupInputs{std::move(config), std::move(data_directory), std::move(activation_shortcut)});
  // Every copy of the closure shares the one SetupInputs, and on_app_setup receives it by move.
  orvel::set_setup_step(builder, [inputs](const orvel::AppHandle& app) {
    return on_app_setup(app, std::move(*inputs));
  });
  // This listener answers close requests of every window, not only the main one.
  orvel::add_window_event_listener(builder, on_main_window_event);

  auto outcome = orvel::run_app(std::move(builder), orvel::generate_context());
  // run_app returns only when the shell could not be built.
  end_program("error while running orvel application",
              outcome ? orvel::Error{"the shell stopped unexpectedly"} : outcome.error());
}

}  // namespace tovlen
