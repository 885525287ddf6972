/*
 * Collects a window's settings in a WindowBuilder through free setters and then hands the whole
 * builder to the app it was made for. Each setter only stores its value, so nothing is checked or
 * applied until build_window passes the builder on. Plug-ins are gathered on an AppBuilder and
 * kept unique by name.
 */
#include <algorithm>

#include "orvel/app.h"
#include "orvel/window.h"

namespace orvel {

WindowBuilder new_window_builder(const AppHandle& app, std::string label,
                                 std::string start_location) {
  WindowBuilder builder;
  builder.app = app;
  builder.label = std::move(label);
  builder.start_location = std::move(start_location);
  return builder;
}

void set_window_title(WindowBuilder& b, std::string title) { b.title = std::move(title); }
void set_user_agent(WindowBuilder& b, std::string user_agent) { b.user_agent = std::move(user_agent); }
void set_fullscreen(WindowBuilder& b, bool fullscreen) { b.fullscreen = fullscreen; }
void set_resizable(WindowBuilder& b, bool resizable) { b.resizable = resizable; }
void set_visible(WindowBuilder& b, bool visible) { b.visible = visible; }
void set_inner_size(WindowBuilder& b, double width, double height) {
  b.inner_width = width;
  b.inner_height = height;
}
void disable_file_drop(WindowBuilder& b) { b.file_drop_enabled = false; }
void set_always_on_top(WindowBuilder& b, bool always_on_top) { b.always_on_top = always_on_top; }
void add_initialization_script(WindowBuilder& b, std::string script) {
  b.initialization_scripts.push_back(std::move(script));
}
void set_data_directory(WindowBuilder& b, std::string directory) {
  b.data_directory = std::move(directory);
}

// The handle is copied out first, so the call goes through a copy of its own rather than through a
// member of the builder that is being moved into that same call.
Result<Window> build_window(WindowBuilder builder) {
  AppHandle app = builder.app;
  return app->build_window(std::move(builder));
}

// A second plug-in with a name already present replaces the first in its slot, so the list keeps
// the order of first registration.
void register_plugin(AppBuilder& builder, std::unique_ptr<Plugin> plugin) {
  auto same_name = [&](const std::unique_ptr<Plugin>& p) { return p->name() == plugin->name(); };
  auto it = std::find_if(builder.plugins.begin(), builder.plugins.end(), same_name);
  if (it != builder.plugins.end()) {
    *it = std::move(plugin);
  } else {
    builder.plugins.push_back(std::move(plugin));
  }
}

}  // namespace orvel
