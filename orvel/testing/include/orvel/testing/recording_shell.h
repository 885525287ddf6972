// A recording fake of the shell for the program's unit tests: it carries out
// nothing on screen, keeps a window's visible and minimized state as a desktop
// would, and writes every operation it is asked for into one shared log.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "orvel/app.h"

namespace orvel::testing {

// The shared, thread-safe log of operations, in the order they were asked for.
class OperationLog {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;
  // Operations whose names (first word) are in `names`, in order.
  std::vector<std::string> only(const std::set<std::string>& names) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class RecordingApp;

// Thrown by RecordingApp::exit_process so a test can see the exit code.
struct ProcessExit {
  int code;
};

class RecordingWindow : public WindowBackend {
 public:
  RecordingWindow(std::weak_ptr<RecordingApp> app, std::string label, bool visible,
                  std::shared_ptr<OperationLog> log);

  const std::string& label() const override { return label_; }
  AppHandle app() const override;

  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status focus() override;
  Result<bool> is_visible() override;
  Status close() override;
  Status evaluate_script(std::string script) override;
  Status start_dragging() override;
  Result<bool> is_fullscreen() override;
  Status set_fullscreen(bool fullscreen) override;
  Result<WindowGeometry> geometry() override;
  Status apply_geometry(const WindowGeometry& geometry, unsigned state_flags) override;

  // Makes the named operation ("show", "hide", "is_visible", ...) fail.
  void fail(const std::string& operation, std::string message = "refused by the test");

  bool visible() const { return visible_; }
  bool minimized() const { return minimized_; }
  bool focused() const { return focused_; }
  bool closed() const { return closed_; }
  // Scripts handed to evaluate_script, in order (thread-safe).
  std::vector<std::string> scripts() const;

 private:
  Status record(const std::string& operation);

  std::weak_ptr<RecordingApp> app_;
  std::string label_;
  std::shared_ptr<OperationLog> log_;
  std::map<std::string, std::string> failures_;
  bool visible_;
  bool minimized_ = false;
  bool focused_ = false;
  bool closed_ = false;
  bool fullscreen_ = false;
  WindowGeometry geometry_;
  mutable std::mutex scripts_mutex_;
  std::vector<std::string> scripts_;
};

class RecordingApp : public AppBackend, public std::enable_shared_from_this<RecordingApp> {
 public:
  static std::shared_ptr<RecordingApp> create();

  std::optional<Window> find_window(std::string_view label) override;
  Result<Window> build_window(WindowBuilder builder) override;
  std::vector<Window> windows() override;
  Status register_global_shortcut(std::string_view accelerator,
                                  std::function<void()> handler) override;
  void spawn_task(Task task) override;
  Plugin* find_plugin(std::string_view name) override;
  [[noreturn]] void exit_process(int code) override;
  std::vector<MonitorArea> monitors() override { return monitors_; }

  // The monitors that monitors() reports (none until set).
  void set_monitors(std::vector<MonitorArea> monitors) { monitors_ = std::move(monitors); }
  // Adds a window as if the shell had built it.
  std::shared_ptr<RecordingWindow> add_window(const std::string& label, bool visible = true);
  void add_plugin(std::unique_ptr<Plugin> plugin);
  // Makes the named app operation ("build_window", "register_global_shortcut") fail.
  void fail(const std::string& operation, std::string message = "refused by the test");

  // Runs the queued tasks on the calling thread until none is left.
  void run_tasks();
  // What the shell does when the process ends unasked (a termination
  // signal, the display gone) before it runs the exit clean-ups: every
  // plug-in has its say. The fake's process goes on.
  void end_unasked(UnaskedEnd how);
  // Presses the registered shortcut `accelerator`.
  void press_shortcut(const std::string& accelerator);
  // Drops the registered shortcut handlers. A handler may own a handle on
  // this app (as the program's does), which would otherwise keep the app
  // alive through itself.
  void release_shortcuts() { shortcuts_.clear(); }

  const std::shared_ptr<OperationLog>& log() const { return log_; }
  // The builders handed to build_window, in order.
  const std::vector<WindowBuilder>& built() const { return built_; }

 protected:
  // Tests may derive a variant (for example one that runs tasks on a real
  // runtime); create it through std::make_shared.
  RecordingApp() = default;

 private:

  std::shared_ptr<OperationLog> log_ = std::make_shared<OperationLog>();
  std::vector<std::shared_ptr<RecordingWindow>> windows_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::string, std::string> failures_;
  std::map<std::string, std::function<void()>> shortcuts_;
  std::vector<WindowBuilder> built_;
  std::vector<MonitorArea> monitors_;
  std::mutex tasks_mutex_;
  std::vector<Task> tasks_;
};

}  // namespace orvel::testing
