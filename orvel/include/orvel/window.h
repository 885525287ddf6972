// Windows of the shell: the builder that describes a window before it exists,
// and the operations on a window that exists.
//
// A Window is a shared handle; the window itself belongs to the shell and
// stays alive until it is closed, whoever still holds a handle.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvel/result.h"

namespace orvel {

class AppBackend;
using AppHandle = std::shared_ptr<AppBackend>;

// Position, size and state of a window, as the window-geometry plug-in saves
// and restores it. Position and size are in logical pixels of the outer frame
// (position) and the client area (size).
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  // Iconified. Not saved: reported so that the position and size of a
  // window that is out of sight are not taken for where the user put it.
  bool minimized = false;
  // Not saved: false until the desktop has reported the window placed (from
  // its saved state, say). Until then the rest is only what was asked for,
  // or what the backend guesses, and is no state of the user's.
  bool reported = true;
};

// What a window backend must do. The GTK backend implements it for real, the
// recording fake of orvel/testing for the program's unit tests.
//
// Threads: evaluate_script may be called from any thread (it queues the script
// for the main loop). Every other operation is called on the main thread and
// is carried out before it returns, except close(), which only queues.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  virtual const std::string& label() const = 0;
  // The application this window belongs to.
  virtual AppHandle app() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status focus() = 0;
  // The visible state as the system keeps it: a minimized window that was not
  // hidden is visible.
  virtual Result<bool> is_visible() = 0;
  // Queues the destruction of the window; it happens after the current
  // handler has returned and emits no further close request.
  virtual Status close() = 0;
  // Queues the script for evaluation in the window's current top-level
  // document (the page's own script world). Fails only when the main loop has
  // ended.
  virtual Status evaluate_script(std::string script) = 0;

  // For the page interface window.appWindow.
  virtual Status start_dragging() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;

  // For the window-geometry plug-in.
  virtual Result<WindowGeometry> geometry() = 0;
  virtual Status apply_geometry(const WindowGeometry& geometry, unsigned state_flags) = 0;
};

using Window = std::shared_ptr<WindowBackend>;

// Everything a window is built with. Fields left alone keep the shell's
// defaults.
struct WindowBuilder {
  AppHandle app;
  std::string label;
  // Resolved against the application's own origin when the window is built:
  // an absolute address stays as it is, "index.html" is the origin itself.
  std::string start_location;
  std::string title;
  std::optional<std::string> user_agent;
  bool fullscreen = false;
  bool resizable = true;
  bool visible = true;
  std::optional<double> inner_width;
  std::optional<double> inner_height;
  bool file_drop_enabled = true;
  bool always_on_top = false;
  std::vector<std::string> initialization_scripts;
  std::optional<std::string> data_directory;
};

WindowBuilder new_window_builder(const AppHandle& app, std::string label,
                                 std::string start_location);
void set_window_title(WindowBuilder& builder, std::string title);
void set_user_agent(WindowBuilder& builder, std::string user_agent);
void set_fullscreen(WindowBuilder& builder, bool fullscreen);
void set_resizable(WindowBuilder& builder, bool resizable);
void set_visible(WindowBuilder& builder, bool visible);
void set_inner_size(WindowBuilder& builder, double width, double height);
void disable_file_drop(WindowBuilder& builder);
void set_always_on_top(WindowBuilder& builder, bool always_on_top);
void add_initialization_script(WindowBuilder& builder, std::string script);
void set_data_directory(WindowBuilder& builder, std::string directory);
// Builds the window through the builder's application.
Result<Window> build_window(WindowBuilder builder);

inline Status show_window(const Window& window) { return window->show(); }
inline Status hide_window(const Window& window) { return window->hide(); }
inline Status minimize_window(const Window& window) { return window->minimize(); }
inline Status focus_window(const Window& window) { return window->focus(); }
inline Result<bool> is_window_visible(const Window& window) { return window->is_visible(); }
inline Status close_window(const Window& window) { return window->close(); }
inline Status evaluate_script(const Window& window, std::string script) {
  return window->evaluate_script(std::move(script));
}

// Window events, delivered to the window-event listener on the main thread.
enum class WindowEventKind { CloseRequested, Destroyed, Focused, Moved, Resized };

// The means to answer a close request.
class CloseRequest {
 public:
  CloseRequest() : prevented_(std::make_shared<bool>(false)) {}
  void prevent_default() const { *prevented_ = true; }
  bool default_prevented() const { return *prevented_; }

 private:
  std::shared_ptr<bool> prevented_;
};

struct WindowEvent {
  Window window;
  WindowEventKind kind;
  // Set for CloseRequested only.
  std::optional<CloseRequest> close_request;
};

inline void prevent_default_close(const CloseRequest& request) { request.prevent_default(); }

}  // namespace orvel
