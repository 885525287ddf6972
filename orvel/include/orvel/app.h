// The application: a builder that collects the program's handlers, tray and
// plug-ins, and run_app, which builds the shell and runs its main loop.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/context.h"
#include "orvel/download.h"
#include "orvel/invoke.h"
#include "orvel/monitor.h"
#include "orvel/result.h"
#include "orvel/tray.h"
#include "orvel/window.h"

namespace orvel {

// A unit of work for the asynchronous runtime. A task that throws ends alone.
using Task = std::function<void()>;

class Plugin;

// How the process ends when neither the program nor its last window asked
// for it. The exit clean-ups run after the plug-ins have had their say.
enum class UnaskedEnd {
  // SIGTERM, SIGINT or SIGHUP (log-out, shutdown, kill): the windows are
  // still there to be asked.
  kTerminationSignal,
  // The connection to the display is lost: no window can be asked anything.
  kDisplayGone,
};

// What an application backend must do (GTK for real, a recording fake for
// tests). Every operation but find_window, spawn_task and exit_process is
// called on the main thread; find_window is also called from workers (the
// download commands look up the main window for their toasts), so it must be
// safe from any thread.
class AppBackend {
 public:
  virtual ~AppBackend() = default;

  virtual std::optional<Window> find_window(std::string_view label) = 0;
  virtual Result<Window> build_window(WindowBuilder builder) = 0;
  // Every window that exists, in creation order.
  virtual std::vector<Window> windows() = 0;

  // Registers `accelerator` ("CmdOrCtrl+Shift+K") system-wide; the handler
  // runs on the main thread at every press until the process ends.
  virtual Status register_global_shortcut(std::string_view accelerator,
                                          std::function<void()> handler) = 0;

  // Runs the task detached on the runtime's worker pool. Any thread.
  virtual void spawn_task(Task task) = 0;

  virtual Plugin* find_plugin(std::string_view name) = 0;

  // Ends the process with `code` at once; the main loop does not run again.
  [[noreturn]] virtual void exit_process(int code) = 0;

  // The monitors that exist now; empty when the backend cannot tell.
  virtual std::vector<MonitorArea> monitors() { return {}; }
};

using AppHandle = std::shared_ptr<AppBackend>;

// A shell plug-in. All hooks run on the main thread.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual Status initialize(const AppHandle& app, const ShellContext& context) = 0;
  virtual void on_window_created(const Window& window) { (void)window; }
  virtual void on_window_event(const WindowEvent& event) { (void)event; }
  // A page call of "plugin:<name>|<command>", already checked against the
  // scope; the plug-in answers it through the call's reply channel.
  virtual void on_command(std::string_view command, InvokeCall call) {
    reject_call(call.reply, "plugin command not found");
    (void)command;
  }
  // The process is about to end unasked: what the plug-in would keep at Quit
  // must be kept now.
  virtual void on_unasked_end(AppBackend& app, UnaskedEnd how) {
    (void)app;
    (void)how;
  }
};

using SetupStep = std::function<Status(const AppHandle& app)>;
using WindowEventListener = std::function<void(WindowEvent event)>;

struct AppBuilder {
  std::optional<Tray> tray;
  TrayListener tray_listener;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  // Without one, the web view saves nothing by itself.
  DownloadHandler download_handler;
  SetupStep setup_step;
  std::vector<WindowEventListener> window_event_listeners;
};

inline AppBuilder new_app_builder() { return AppBuilder{}; }
inline void install_tray(AppBuilder& builder, Tray tray, TrayListener listener) {
  builder.tray = std::move(tray);
  builder.tray_listener = std::move(listener);
}
// A later plug-in of the same name replaces the earlier one.
void register_plugin(AppBuilder& builder, std::unique_ptr<Plugin> plugin);
inline void set_command_handler(AppBuilder& builder, CommandHandler handler) {
  builder.command_handler = std::move(handler);
}
inline void set_download_handler(AppBuilder& builder, DownloadHandler handler) {
  builder.download_handler = std::move(handler);
}
inline void set_setup_step(AppBuilder& builder, SetupStep step) {
  builder.setup_step = std::move(step);
}
inline void add_window_event_listener(AppBuilder& builder, WindowEventListener listener) {
  builder.window_event_listeners.push_back(std::move(listener));
}

// Builds the shell (tray icon, plug-ins, setup step once) and runs the main
// loop on the calling thread. Returns only when building fails; when the last
// window has been closed the process exits with status 0.
Status run_app(AppBuilder builder, const ShellContext& context);

inline AppHandle clone_app_handle(const AppHandle& app) { return app; }

// The global-shortcut manager of an application handle.
struct GlobalShortcutManager {
  AppHandle app;
};
inline GlobalShortcutManager global_shortcut_manager(const AppHandle& app) { return {app}; }
inline Status register_global_shortcut(const GlobalShortcutManager& manager,
                                       std::string_view accelerator,
                                       std::function<void()> handler) {
  return manager.app->register_global_shortcut(accelerator, std::move(handler));
}

inline std::optional<Window> find_window(const AppHandle& app, std::string_view label) {
  return app->find_window(label);
}
inline void spawn_task(const AppHandle& app, Task task) { app->spawn_task(std::move(task)); }
[[noreturn]] inline void exit_process(const AppHandle& app, int code) {
  app->exit_process(code);
  // Not reached; the compiler cannot see through the virtual call that the
  // backend's exit_process does not return.
  std::abort();
}

}  // namespace orvel
