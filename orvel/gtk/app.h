// The GTK application: the windows, plug-ins, handlers and runtime of one
// run of run_app.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "bridge_route.h"
#include "orvel/app.h"
#include "orvel/runtime.h"
#include "tray.h"

namespace orvel::gtk {

class WebWindow;

class GtkApp : public AppBackend, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(AppBuilder builder, const ShellContext& context);

  // Tray, plug-ins, setup step: everything before the main loop runs.
  Status build();

  std::optional<Window> find_window(std::string_view label) override;
  Result<Window> build_window(WindowBuilder builder) override;
  std::vector<Window> windows() override;
  Status register_global_shortcut(std::string_view accelerator,
                                  std::function<void()> handler) override;
  void spawn_task(Task task) override;
  Plugin* find_plugin(std::string_view name) override;
  [[noreturn]] void exit_process(int code) override;
  std::vector<MonitorArea> monitors() override;

  const ShellContext& context() const { return context_; }
  const bridge::Scope& scope() const { return scope_; }
  const CommandHandler& command_handler() const { return builder_.command_handler; }
  const DownloadHandler& download_handler() const { return builder_.download_handler; }

  // Gives every plug-in its say before the process ends unasked; on the
  // main thread.
  void end_unasked(UnaskedEnd how);

  // Called by the windows, on the main thread.
  void window_created(const Window& window);
  void deliver(const WindowEvent& event);
  void window_destroyed(const WebWindow* window);

 private:
  AppBuilder builder_;
  const ShellContext& context_;
  bridge::Scope scope_;
  // Changed on the main thread only, but read from workers too (a command
  // finds its window there), hence the lock.
  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  std::unique_ptr<SystemTray> tray_;
  // Created on first use, so an application that spawns no task starts no
  // thread.
  std::once_flag runtime_once_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace orvel::gtk
