// A window of the GTK backend: a GtkWindow holding a WebKitWebView with its
// own web context, user content and bridge.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "bridge_inbox.h"
#include "orvel/window.h"

namespace orvel::gtk {

class GtkApp;

class WebWindow : public WindowBackend, public std::enable_shared_from_this<WebWindow> {
 public:
  // On the main thread. The window exists (hidden or shown as the builder
  // says) and its web view is loading the start location.
  static Result<std::shared_ptr<WebWindow>> create(const std::shared_ptr<GtkApp>& app,
                                                   WindowBuilder builder);
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  bool destroyed() const { return destroyed_; }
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

 private:
  WebWindow(const std::shared_ptr<GtkApp>& app, std::string label);

  void build_web_view(const WindowBuilder& builder);
  void build_window(const WindowBuilder& builder);
  void connect_signals();
  Status usable() const;
  void run_queued_scripts();
  // Keeps the place and size while the window is on screen in its normal
  // state, for the time it is hidden, minimized, maximized or full screen
  // (GTK then knows no place of the user's).
  void remember_place();
  // In one of the GdkWindowState `states` as the desktop last reported.
  bool in_desktop_state(unsigned states) const;
  // Asks that a window shown again come back at the place and size known.
  void ask_for_known_place();
  // Reports a move or resize once the desktop's events about it have all
  // been handled, so that a listener sees the new size together with the
  // maximized or full-screen state that came with it.
  void schedule_settle();
  void settle();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_map_change(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_page_full_screen(WebKitWebView*, gpointer self);
  static gboolean on_page_full_screen_left(WebKitWebView*, gpointer self);
  static void on_bridge_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);

  std::weak_ptr<GtkApp> app_;
  std::string label_;
  // Who may call through this window's bridge; fixed when it is built.
  bridge::Scope bridge_scope_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  gulong bridge_handler_ = 0;
  bool destroyed_ = false;
  BridgeInbox bridge_inbox_;
  bool close_queued_ = false;
  // The window's own full screen, whoever asked for it (the configuration,
  // the page's setFullscreen, the window manager): not a page element's.
  bool fullscreen_wanted_ = false;
  // A page element is in full screen; the window is full screen for it.
  bool page_full_screen_ = false;
  // What the window was asked for before the desktop first reported it.
  bool maximize_asked_ = false;
  // The desktop has reported the window placed, in the state it was asked
  // for or in one the window manager chose instead.
  bool reported_ = false;
  // The window manager has mapped the window, and has since changed its
  // maximized or full-screen state.
  bool mapped_by_manager_ = false;
  bool state_answered_ = false;
  bool iconified_ = false;
  // Mapped as the desktop last reported (GTK's own flag changes at once).
  bool on_screen_ = false;
  bool settle_scheduled_ = false;
  // What the last Moved and Resized events reported.
  int last_x_ = 0, last_y_ = 0, last_width_ = 0, last_height_ = 0;
  // Hidden by hide(): withdrawn from the desktop, which forgets its place,
  // and whether it was maximized: both are asked for again at the show.
  bool withdrawn_ = false;
  bool withdrawn_maximized_ = false;
  // Shown again at the known place, and not yet seen on screen since.
  bool returning_ = false;
  // The last place and size seen on screen.
  bool place_known_ = false;
  int known_x_ = 0, known_y_ = 0, known_width_ = 0, known_height_ = 0;
  // The last button press in the web view, for startDragging.
  struct Press {
    guint button = 0;
    gdouble x_root = 0, y_root = 0;
    guint32 time = 0;
  } last_press_;

  // Scripts queued from any thread, run in order by one idle source.
  std::mutex script_mutex_;
  std::deque<std::string> queued_scripts_;
  bool drain_scheduled_ = false;
};

}  // namespace orvel::gtk
