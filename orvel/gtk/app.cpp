/*
 * Holds one application run on GTK. build sets up the tray, the plug-ins and the setup step. The
 * windows then report their creation, events and destruction back here, and the last window
 * destroyed quits the GTK main loop. The window list is guarded by a mutex because workers read
 * it, and plug-ins are visited in their builder order for every notification. Tasks go to a
 * runtime made on the first spawn_task call.
 */
#include "app.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "global_shortcut.h"
#include "main_loop.h"
#include "orvel/process_end.h"
#include "window.h"

namespace orvel::gtk {

GtkApp::GtkApp(AppBuilder builder, const ShellContext& context)
    : builder_(std::move(builder)), context_(context), scope_(bridge::scope_of(context)) {}

Status GtkApp::build() {
  if (builder_.tray) {
    // The tray callback holds only a weak reference, so the tray, which this app owns, forms no
    // cycle, and an event that arrives after the app is gone is dropped.
    std::weak_ptr<GtkApp> weak = weak_from_this();
    auto tray = create_system_tray(
        *builder_.tray, context_.tray_icon, context_.bundle_identifier,
        [weak](TrayEvent event) {
          auto self = weak.lock();
          if (self && self->builder_.tray_listener) {
            self->builder_.tray_listener(self, std::move(event));
          }
        });
    if (!tray) return tray.error();
    tray_ = std::move(tray).value();
  }
  // shared_from_this requires the app to be owned by a shared_ptr already. Plug-ins initialize in
  // order, and the first failure stops build with that plug-in's name in the error.
  const AppHandle self = shared_from_this();
  for (auto& plugin : builder_.plugins) {
    if (auto ok = plugin->initialize(self, context_); !ok) {
      return Error{"plug-in " + std::string(plugin->name()) + ": " + ok.error().message};
    }
  }
  if (builder_.setup_step) {
    // Run once: the step and what it owns go with this call.
    SetupStep step = std::move(builder_.setup_step);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly and
    // a later build finds no step.
    builder_.setup_step = nullptr;
    if (auto ok = step(self); !ok) return ok;
  }
  return {};
}

std::optional<Window> GtkApp::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& window : windows_) {
    // The search is linear; if two windows share a label, the one created first wins.
    if (window->label() == label) return Window(window);
  }
  return std::nullopt;
}

Result<Window> GtkApp::build_window(WindowBuilder builder) {
  auto window = WebWindow::create(shared_from_this(), std::move(builder));
  if (!window) return window.error();
  return Window(std::move(window).value());
}

std::vector<Window> GtkApp::windows() {
  std::lock_guard lock(windows_mutex_);
  return {windows_.begin(), windows_.end()};
}

Status GtkApp::register_global_shortcut(std::string_view accelerator,
                                        std::function<void()> handler) {
  return bind_global_shortcut(accelerator, std::move(handler));
}

void GtkApp::spawn_task(Task task) {
  // call_once makes concurrent first calls create exactly one runtime.
  std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<Runtime>(); });
  runtime_->spawn(std::move(task));
}

Plugin* GtkApp::find_plugin(std::string_view name) {
  for (auto& plugin : builder_.plugins) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

void GtkApp::exit_process(int code) { end_process(Ending{std::nullopt, code, 0}); }

void GtkApp::end_unasked(UnaskedEnd how) {
  for (auto& plugin : builder_.plugins) {
    // One plug-in's failure must not cost the others their say.
    guarded("a plug-in's last work", [&] { plugin->on_unasked_end(*this, how); });
  }
}

void GtkApp::window_created(const Window& window) {
  {
    std::lock_guard lock(windows_mutex_);
    // The vector holds a strong reference until window_destroyed removes it.
    windows_.push_back(std::static_pointer_cast<WebWindow>(window));
  }
  // Before the window is shown, so a plug-in can put it where it was.
  for (auto& plugin : builder_.plugins) plugin->on_window_created(window);
}

void GtkApp::deliver(const WindowEvent& event) {
  // Program listeners see each event before any plug-in does.
  for (auto& listener : builder_.window_event_listeners) listener(event);
  for (auto& plugin : builder_.plugins) plugin->on_window_event(event);
}

void GtkApp::window_destroyed(const WebWindow* window) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    // Windows are matched by pointer. A window missing from the list removes nothing, but a list
    // that is already empty still quits the loop.
    std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
    last = windows_.empty();
  }
  // The loop is quit after the lock is released.
  if (last) gtk_main_quit();
}

}  // namespace orvel::gtk
