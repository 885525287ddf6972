// The window-geometry plug-in.
#include "orvel/plugins/window_state.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orvel/paths.h"
#include "placement.h"
#include "state_file.h"

namespace orvel::window_state {

namespace {

constexpr std::string_view kPluginName = "window-state";
constexpr std::string_view kStateFileName = "window-state.json";

void warn(const std::string& text) { std::fprintf(stderr, "orvel: window state: %s\n", text.c_str()); }

// A bundle identifier names one folder; anything that could name another
// place is refused rather than written to.
bool names_one_folder(std::string_view identifier) {
  return !identifier.empty() && identifier != "." && identifier != ".." &&
         identifier.find('/') == std::string_view::npos &&
         identifier.find('\0') == std::string_view::npos;
}

class WindowStatePlugin : public Plugin {
 public:
  explicit WindowStatePlugin(Options options) : options_(std::move(options)) {}

  std::string_view name() const override { return kPluginName; }

  Status initialize(const AppHandle&, const ShellContext& context) override {
    if (!names_one_folder(context.bundle_identifier)) {
      return Error{"window state: the bundle identifier \"" +
                   std::string(context.bundle_identifier) + "\" does not name a folder"};
    }
    auto config = config_folder();
    if (!config) return Error{"window state: no configuration folder is known"};
    folder_ = join_path(*config, context.bundle_identifier);
    path_ = join_path(folder_, kStateFileName);
    // A state file that cannot be read only means there is nothing to
    // restore; it is replaced at the next save.
    auto loaded = read_state_file(path_);
    if (loaded) {
      states_ = std::move(loaded.value());
    } else if (path_exists(path_)) {
      warn("ignoring " + path_ + ": " + loaded.error().message);
    }
    return {};
  }

  void on_window_created(const Window& window) override {
    const std::string& label = window->label();
    if (denied(window) || options_.skip_initial_state.count(label)) return;
    auto saved = states_.find(label);
    if (saved == states_.end()) return;
    auto current = window->geometry();
    WindowGeometry geometry = current ? current.value() : WindowGeometry{};
    // Whether the window is shown, and its frame, are for whoever built it:
    // restoring them would show a window before the program does, or take
    // off a frame that the configuration asks for.
    const unsigned flags =
        saved->second.apply_to(geometry, options_.state_flags & ~(kVisible | kDecorations));
    if (flags == 0) return;
    fit_on_monitors(geometry, flags, window->app() ? window->app()->monitors()
                                                   : std::vector<MonitorArea>{});
    if (auto applied = window->apply_geometry(geometry, flags); !applied) {
      warn("cannot restore window " + label + ": " + applied.error().message);
    }
  }

  void on_window_event(const WindowEvent& event) override {
    const Window& window = event.window;
    if (denied(window)) return;
    switch (event.kind) {
      case WindowEventKind::CloseRequested:
        saved_at_close_request_.insert(window.get());
        save(window);
        return;
      case WindowEventKind::Destroyed:
        // A window on its way out may already report itself hidden; what
        // it said at its close request stands. Only a window destroyed
        // without one is saved here.
        if (saved_at_close_request_.erase(window.get()) == 0) save(window);
        return;
      case WindowEventKind::Moved:
      case WindowEventKind::Resized:
        // Kept as it changes, not only when saved: by then the window may
        // be maximized, full screen or hidden, and what the user will want
        // back is the place and size it had before.
        saved_at_close_request_.erase(window.get());
        (void)record(window, options_.state_flags);
        return;
      default:
        // Still alive after its close request: its later state counts.
        saved_at_close_request_.erase(window.get());
        return;
    }
  }

  void on_unasked_end(AppBackend& app, UnaskedEnd how) override {
    // With the display gone no window can say where it is: what the desktop
    // last reported of each is what there is to keep.
    const Status saved =
        how == UnaskedEnd::kDisplayGone ? write() : save_all(app, options_.state_flags);
    if (!saved) warn(saved.error().message);
  }

  Status save_all(AppBackend& app, unsigned flags) {
    for (const Window& window : app.windows()) {
      if (denied(window)) continue;
      if (auto recorded = record(window, flags); !recorded) {
        warn("cannot read window " + window->label() + ": " + recorded.error().message);
      }
    }
    return write();
  }

 private:
  bool denied(const Window& window) const { return options_.denylist.count(window->label()) > 0; }

  // Takes the window's present state into the saved states. A window not
  // yet placed by the desktop says only what it was asked for, or guesses:
  // what was read from the file (or nothing) stands until then.
  Status record(const Window& window, unsigned flags) {
    auto geometry = window->geometry();
    if (!geometry) return geometry.error();
    if (!geometry.value().reported) return {};
    states_[window->label()].take_from(geometry.value(), flags);
    return {};
  }

  void save(const Window& window) {
    if (!record(window, options_.state_flags)) return;
    if (auto written = write(); !written) warn(written.error().message);
  }

  Status write() {
    if (path_.empty()) return Error{"window state: the plug-in has not been initialised"};
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return Error{"cannot create " + folder_ + ": " + error.message()};
    return write_state_file(path_, states_);
  }

  Options options_;
  std::string folder_;
  std::string path_;
  SavedStates states_;
  std::set<const WindowBackend*> saved_at_close_request_;
};

}  // namespace

std::unique_ptr<Plugin> build_window_state_plugin(Options options) {
  return std::make_unique<WindowStatePlugin>(std::move(options));
}

Status save_all_window_states(const AppHandle& app, unsigned state_flags) {
  auto* plugin = dynamic_cast<WindowStatePlugin*>(app->find_plugin(kPluginName));
  if (!plugin) return Error{"the window-state plug-in is not registered"};
  // Told here, as at a close or a signal: the caller may well not look.
  Status saved = plugin->save_all(*app, state_flags);
  if (!saved) warn(saved.error().message);
  return saved;
}

}  // namespace orvel::window_state
