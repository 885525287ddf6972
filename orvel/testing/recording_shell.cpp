/*
 * Implements the recording fake. Each shell operation first appends an entry to the shared
 * OperationLog, then either returns the error that fail() set under its name or updates the fake's
 * state. Windows hold only a weak handle on their app, so the test's shared_ptr alone decides the
 * app's lifetime. Tasks queued by spawn_task run only when the test calls run_tasks, and shortcut
 * handlers run only through press_shortcut.
 */
#include "orvel/testing/recording_shell.h"

#include <algorithm>
#include <sstream>

namespace orvel::testing {

void OperationLog::add(std::string entry) {
  // Locked so that entries from concurrent callers are appended whole, in the order they take the
  // lock.
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> OperationLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> OperationLog::only(const std::set<std::string>& names) const {
  std::vector<std::string> out;
  // Filters a copy taken under the lock, so the matching runs without holding it.
  for (const auto& entry : entries()) {
    // The name is the text before the first space, or the whole entry when there is none:
    // "find_window main" gives "find_window", "spawn_task" gives "spawn_task".
    if (names.count(entry.substr(0, entry.find(' ')))) out.push_back(entry);
  }
  return out;
}

void OperationLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

RecordingWindow::RecordingWindow(std::weak_ptr<RecordingApp> app, std::string label, bool visible,
                                 std::shared_ptr<OperationLog> log)
    : app_(std::move(app)), label_(std::move(label)), log_(std::move(log)), visible_(visible) {}

AppHandle RecordingWindow::app() const { return app_.lock(); }

void RecordingWindow::fail(const std::string& operation, std::string message) {
  failures_[operation] = std::move(message);
}

Status RecordingWindow::record(const std::string& operation) {
  // Logged before the failure check, so a refused call still shows in the log; a failure stays
  // set, so every later call of that operation fails too.
  log_->add(operation + " " + label_);
  auto failure = failures_.find(operation);
  if (failure != failures_.end()) return Error{failure->second};
  return {};
}

Status RecordingWindow::show() {
  Status status = record("show");
  if (status) visible_ = true;  // showing does not un-minimize
  return status;
}

Status RecordingWindow::hide() {
  Status status = record("hide");
  if (status) {
    // State changes only when the call succeeded; hiding also drops focus.
    visible_ = false;
    focused_ = false;
  }
  return status;
}

Status RecordingWindow::minimize() {
  Status status = record("minimize");
  if (status) {
    minimized_ = true;
    focused_ = false;
  }
  return status;
}

Status RecordingWindow::focus() {
  Status status = record("focus");
  if (status) focused_ = true;
  return status;
}

Result<bool> RecordingWindow::is_visible() {
  // Queries are logged as well, so an expected sequence must include them.
  Status status = record("is_visible");
  if (!status) return status.error();
  return visible_;
}

Status RecordingWindow::close() {
  Status status = record("close");
  if (status) closed_ = true;
  return status;
}

Status RecordingWindow::evaluate_script(std::string script) {
  Status status = record("evaluate_script");
  // A refused script is not kept.
  if (!status) return status;
  std::lock_guard lock(scripts_mutex_);
  scripts_.push_back(std::move(script));
  return {};
}

std::vector<std::string> RecordingWindow::scripts() const {
  std::lock_guard lock(scripts_mutex_);
  return scripts_;
}

Status RecordingWindow::start_dragging() { return record("start_dragging"); }

Result<bool> RecordingWindow::is_fullscreen() {
  Status status = record("is_fullscreen");
  if (!status) return status.error();
  return fullscreen_;
}

Status RecordingWindow::set_fullscreen(bool fullscreen) {
  // The log name depends on the argument, so fail() has to name "set_fullscreen_on" or
  // "set_fullscreen_off".
  Status status = record(fullscreen ? "set_fullscreen_on" : "set_fullscreen_off");
  if (status) fullscreen_ = fullscreen;
  return status;
}

Result<WindowGeometry> RecordingWindow::geometry() {
  Status status = record("geometry");
  if (!status) return status.error();
  // The visible, fullscreen and minimized flags come from the fake's own state, overriding
  // whatever apply_geometry stored.
  WindowGeometry g = geometry_;
  g.visible = visible_;
  g.fullscreen = fullscreen_;
  g.minimized = minimized_;
  return g;
}

Status RecordingWindow::apply_geometry(const WindowGeometry& geometry, unsigned) {
  Status status = record("apply_geometry");
  // The state flags are ignored; the geometry is kept as given.
  if (status) geometry_ = geometry;
  return status;
}

std::shared_ptr<RecordingApp> RecordingApp::create() {
  // Built with new because the constructor is protected, which std::make_shared cannot reach.
  return std::shared_ptr<RecordingApp>(new RecordingApp());
}

std::optional<Window> RecordingApp::find_window(std::string_view label) {
  log_->add("find_window " + std::string(label));
  for (const auto& window : windows_) {
    // Closed windows stay in windows_ but are skipped; the first open window with the label wins.
    if (window->label() == label && !window->closed()) return Window(window);
  }
  return std::nullopt;
}

Result<Window> RecordingApp::build_window(WindowBuilder builder) {
  log_->add("build_window " + builder.label);
  auto failure = failures_.find("build_window");
  // On failure no window is made and the builder is not kept.
  if (failure != failures_.end()) return Error{failure->second};
  auto window = add_window(builder.label, builder.visible);
  // Kept for the tests to look at, but without the builder's handle of this
  // app, through which the app would keep itself alive.
  builder.app.reset();
  built_.push_back(std::move(builder));
  return Window(window);
}

std::vector<Window> RecordingApp::windows() {
  // Includes closed windows and is not logged.
  return std::vector<Window>(windows_.begin(), windows_.end());
}

Status RecordingApp::register_global_shortcut(std::string_view accelerator,
                                              std::function<void()> handler) {
  log_->add("register_global_shortcut " + std::string(accelerator));
  auto failure = failures_.find("register_global_shortcut");
  if (failure != failures_.end()) return Error{failure->second};
  // Registering the same accelerator again replaces its handler.
  shortcuts_[std::string(accelerator)] = std::move(handler);
  return {};
}

void RecordingApp::spawn_task(Task task) {
  log_->add("spawn_task");
  // Locked because run_tasks swaps the queue out under the same mutex.
  std::lock_guard lock(tasks_mutex_);
  tasks_.push_back(std::move(task));
}

Plugin* RecordingApp::find_plugin(std::string_view name) {
  log_->add("find_plugin " + std::string(name));
  for (const auto& plugin : plugins_) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

void RecordingApp::exit_process(int code) {
  log_->add("exit_process " + std::to_string(code));
  // Throwing keeps the [[noreturn]] promise while letting a test catch the code.
  throw ProcessExit{code};
}

std::shared_ptr<RecordingWindow> RecordingApp::add_window(const std::string& label, bool visible) {
  // weak_from_this is empty unless the app is owned by a shared_ptr, in which case the window's
  // app() gives null.
  auto window = std::make_shared<RecordingWindow>(weak_from_this(), label, visible, log_);
  windows_.push_back(window);
  return window;
}

void RecordingApp::add_plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
}

void RecordingApp::fail(const std::string& operation, std::string message) {
  failures_[operation] = std::move(message);
}

void RecordingApp::run_tasks() {
  for (;;) {
    std::vector<Task> batch;
    {
      std::lock_guard lock(tasks_mutex_);
      // Tasks run outside the lock, and tasks they spawn wait for the next round: if A spawns B,
      // round one runs A, round two runs B, round three finds nothing and returns.
      batch.swap(tasks_);
    }
    if (batch.empty()) return;
    for (auto& task : batch) task();
  }
}

void RecordingApp::end_unasked(UnaskedEnd how) {
  log_->add(how == UnaskedEnd::kDisplayGone ? "end_unasked display_gone"
                                            : "end_unasked termination_signal");
  // Plug-ins are asked in the order they were added.
  for (const auto& plugin : plugins_) plugin->on_unasked_end(*this, how);
}

void RecordingApp::press_shortcut(const std::string& accelerator) {
  auto it = shortcuts_.find(accelerator);
  // An unregistered accelerator does nothing and is not logged.
  if (it != shortcuts_.end()) it->second();
}

}  // namespace orvel::testing
