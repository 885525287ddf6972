/*
 * Turns the first window entry of the wrapper configuration into the main window through the
 * shell's builder. Other handlers find that window again by its label. Each failure ends the
 * program.
 */
#include "app/window/main_window.h"

#include "app/config/window_config_json.h"
#include "app/window/page_scripts.h"
#include "util/fatal.h"

namespace tovlen {

orvel::Window build_main_window(const orvel::AppHandle& app, WexoConfig config,
                                std::string data_directory) {
  // app_main ends the program when the window list is empty, so front() always has an element
  // here.
  const WindowConfig& window = config.windows.front();
  // Both kinds load the same start location; any other text is a mistake in
  // the built-in document.
  if (window.url_type != "web" && window.url_type != "local") {
    end_program("url type can only be web or local");
  }
  std::string config_script = make_config_script(window);

  orvel::WindowBuilder builder =
      orvel::new_window_builder(app, std::string(kMainWindowLabel), window.url);
  orvel::set_window_title(builder, "");
  orvel::set_user_agent(builder, config.user_agent.linux);
  orvel::set_fullscreen(builder, window.fullscreen);
  orvel::set_resizable(builder, window.resizable);
  // The window is built hidden; on_app_setup shows it right after building it.
  orvel::set_visible(builder, false);
  orvel::set_inner_size(builder, window.width, window.height);
  orvel::disable_file_drop(builder);
  orvel::set_always_on_top(builder, window.always_on_top);
  // The configuration script is added before the page scripts, in the order they are listed here.
  orvel::add_initialization_script(builder, std::move(config_script));
  orvel::add_initialization_script(builder, std::string(page_script::toast_script()));
  orvel::add_initialization_script(builder, std::string(page_script::behaviour_script()));
  orvel::add_initialization_script(builder, std::string(page_script::style_script()));
  orvel::add_initialization_script(builder, std::string());
  orvel::set_data_directory(builder, std::move(data_directory));

  auto built = orvel::build_window(std::move(builder));
  if (!built) end_program("Failed to build window", built.error());
  return std::move(built).value();
}

orvel::Window require_main_window(const orvel::AppHandle& app) {
  auto window = orvel::find_window(app, kMainWindowLabel);
  if (!window) end_program("window `wexo` not found");
  return std::move(*window);
}

}  // namespace tovlen
