#include "window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app.h"
#include "bridge_host.h"
#include "bridge_scripts.h"
#include "main_loop.h"
#include "orvel/paths.h"
#include "own_origin.h"
#include "web_downloads.h"
#include "web_view_policy.h"

namespace orvel::gtk {

namespace {

// At most this many queued scripts run per pass of the loop, so a flood from
// workers never keeps input and drawing waiting.
constexpr int kScriptsPerPass = 64;

// The engine makes the first, empty document of a window that a page opens
// with the opener's user scripts, whatever user contents that window has.
// Nothing of the application's may run there or in its frames: each script
// stops at its first statement in such a window (the main window is never
// opened by a page). On the script's own first line, so that its line
// numbers stay.
constexpr std::string_view kOnlyInTheMainWindow =
    "if (window.top.opener !== null) throw new Error(\"not in a window that a page opened\"); ";

void add_script(WebKitUserContentManager* content, std::string_view source,
                WebKitUserContentInjectedFrames frames, const char* world) {
  const std::string text = std::string(kOnlyInTheMainWindow) + std::string(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

WebKitWebContext* new_web_context(const std::optional<std::string>& data_directory) {
  if (!data_directory) return webkit_web_context_new();
  const std::string cache = join_path(*data_directory, "cache");
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_directory->c_str(), "base-cache-directory", cache.c_str(),
      nullptr);
  // Cookies are kept in memory unless told otherwise; the data directory
  // must keep them across runs like local storage.
  const std::string cookies = join_path(*data_directory, "cookies.sqlite");
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

GList* icon_list(const ShellContext& shell) {
  GList* icons = nullptr;
  auto add = [&](const Image& image) {
    if (image.width <= 0 || image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
      return;
    }
    icons = g_list_append(
        icons, gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                        image.height, image.width * 4, nullptr, nullptr));
  };
  add(shell.default_window_icon);
  for (const Image& image : shell.window_icons) add(image);
  return icons;
}

}  // namespace

WebWindow::WebWindow(const std::shared_ptr<GtkApp>& app, std::string label)
    : app_(app), label_(std::move(label)) {}

WebWindow::~WebWindow() = default;

AppHandle WebWindow::app() const { return app_.lock(); }

Result<std::shared_ptr<WebWindow>> WebWindow::create(const std::shared_ptr<GtkApp>& app,
                                                     WindowBuilder builder) {
  if (builder.label.empty()) return Error{"a window needs a label"};
  if (app->find_window(builder.label)) {
    return Error{"a window with the label " + builder.label + " already exists"};
  }
  std::shared_ptr<WebWindow> window(new WebWindow(app, builder.label));
  const std::string start_address =
      resolve_start_location(builder.start_location, app->context().own_origin);
  window->bridge_scope_ = bridge::window_scope(app->scope(), start_address);
  window->build_web_view(builder);
  window->build_window(builder);
  window->connect_signals();
  app->window_created(window);
  webkit_web_view_load_uri(window->web_view_, start_address.c_str());
  if (builder.visible) gtk_widget_show(GTK_WIDGET(window->window_));
  return window;
}

void WebWindow::build_web_view(const WindowBuilder& builder) {
  auto app = app_.lock();
  web_context_ = new_web_context(builder.data_directory);
  serve_own_origin(web_context_, app->context());
  handle_web_downloads(web_context_, app, weak_from_this());

  content_ = webkit_user_content_manager_new();
  for (const auto& script : builder.initialization_scripts) {
    add_script(content_, script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  }
  // Every frame gets the page side, so that a call from a frame is refused
  // there and does not wait for ever; only the top frame gets the relay.
  add_script(content_, bridge_page_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
  add_script(content_, bridge_relay_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kBridgeHandler,
                                                                        kBridgeWorld);

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                           "user-content-manager", content_, nullptr));
  apply_web_view_policy(web_view_, [scope = bridge_scope_, label = label_](std::string_view origin) {
    return bridge::admits_top_document(origin, label, scope);
  });
  if (builder.user_agent) {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(web_view_),
                                   builder.user_agent->c_str());
  }
}

void WebWindow::build_window(const WindowBuilder& builder) {
  auto app = app_.lock();
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, builder.title.c_str());
  const int width = static_cast<int>(builder.inner_width.value_or(800));
  const int height = static_cast<int>(builder.inner_height.value_or(600));
  gtk_window_set_default_size(window_, width, height);
  gtk_window_set_resizable(window_, builder.resizable);
  // A window that may not be resized keeps the size it was built with.
  if (!builder.resizable) gtk_widget_set_size_request(GTK_WIDGET(web_view_), width, height);
  if (builder.always_on_top) gtk_window_set_keep_above(window_, TRUE);
  if (builder.fullscreen) {
    fullscreen_wanted_ = true;
    gtk_window_fullscreen(window_);
  }
  if (GList* icons = icon_list(app->context())) {
    gtk_window_set_icon_list(window_, icons);
    g_list_free_full(icons, g_object_unref);
  }
  // No drop target of the shell's own: files dragged onto the window are the
  // web view's (and so the page's) to handle, whatever file_drop_enabled says.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  gtk_widget_show(GTK_WIDGET(web_view_));
}

void WebWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map_change), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_map_change), this);
  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_button_press), this);
  // Before the web view's own handling, which puts the window in and out of
  // full screen for the page element.
  g_signal_connect(web_view_, "enter-fullscreen", G_CALLBACK(on_page_full_screen), this);
  g_signal_connect(web_view_, "leave-fullscreen", G_CALLBACK(on_page_full_screen_left), this);
  const std::string signal = std::string("script-message-received::") + kBridgeHandler;
  bridge_handler_ = g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_bridge_message), this);
}

Status WebWindow::usable() const {
  if (destroyed_) return Error{"the window " + label_ + " has been closed"};
  if (main_loop_ended()) return Error{"the event loop has ended"};
  return {};
}

Status WebWindow::show() {
  if (auto ok = usable(); !ok) return ok;
  if (withdrawn_) {
    ask_for_known_place();
    // The window manager has forgotten the state of a withdrawn window; it
    // comes back in the state it had, on top of the known place and size.
    if (withdrawn_maximized_) gtk_window_maximize(window_);
    if (fullscreen_wanted_) gtk_window_fullscreen(window_);
  }
  withdrawn_ = false;
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Status WebWindow::hide() {
  if (auto ok = usable(); !ok) return ok;
  remember_place();
  on_screen_ = false;
  if (gtk_widget_get_visible(GTK_WIDGET(window_)) && !withdrawn_) {
    withdrawn_ = true;
    withdrawn_maximized_ = gtk_window_is_maximized(window_);
  }
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Status WebWindow::minimize() {
  if (auto ok = usable(); !ok) return ok;
  remember_place();
  gtk_window_iconify(window_);
  return {};
}

Status WebWindow::focus() {
  if (auto ok = usable(); !ok) return ok;
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));
  return {};
}

Result<bool> WebWindow::is_visible() {
  if (auto ok = usable(); !ok) return ok.error();
  // GTK keeps an iconified window visible, as the desktop does.
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

Status WebWindow::close() {
  if (auto ok = usable(); !ok) return ok;
  if (close_queued_) return {};
  close_queued_ = true;
  // Destroying, not closing: a queued close emits no further close request.
  std::weak_ptr<WebWindow> weak = weak_from_this();
  if (!post_to_main_loop([weak] {
        if (auto self = weak.lock(); self && !self->destroyed_) {
          gtk_widget_destroy(GTK_WIDGET(self->window_));
        }
      })) {
    close_queued_ = false;
    return Error{"the event loop has ended"};
  }
  return {};
}

Status WebWindow::evaluate_script(std::string script) {
  if (main_loop_ended()) return Error{"the event loop has ended"};
  bool schedule = false;
  {
    std::lock_guard lock(script_mutex_);
    queued_scripts_.push_back(std::move(script));
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  if (!schedule) return {};
  // The source holds the window, so the scripts run even when every other
  // handle is gone; a window closed meanwhile drops them.
  auto* self = new std::shared_ptr<WebWindow>(shared_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& window = *static_cast<std::shared_ptr<WebWindow>*>(data);
        gboolean again = G_SOURCE_REMOVE;
        guarded("evaluating scripts", [&] {
          window->run_queued_scripts();
          std::lock_guard lock(window->script_mutex_);
          if (!window->queued_scripts_.empty()) {
            again = G_SOURCE_CONTINUE;
          } else {
            window->drain_scheduled_ = false;
          }
        });
        return again;
      },
      self, [](gpointer data) { delete static_cast<std::shared_ptr<WebWindow>*>(data); });
  return {};
}

void WebWindow::run_queued_scripts() {
  for (int i = 0; i < kScriptsPerPass; ++i) {
    std::string script;
    {
      std::lock_guard lock(script_mutex_);
      if (queued_scripts_.empty()) return;
      script = std::move(queued_scripts_.front());
      queued_scripts_.pop_front();
    }
    if (destroyed_) continue;
    webkit_web_view_evaluate_javascript(web_view_, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

Status WebWindow::start_dragging() {
  if (auto ok = usable(); !ok) return ok;
  if (last_press_.button != 0) {
    gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button),
                               static_cast<gint>(last_press_.x_root),
                               static_cast<gint>(last_press_.y_root), last_press_.time);
    return {};
  }
  // No press seen yet: start from where the pointer is now.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  gint x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
  return {};
}

Result<bool> WebWindow::is_fullscreen() {
  if (auto ok = usable(); !ok) return ok.error();
  return fullscreen_wanted_;
}

Status WebWindow::set_fullscreen(bool fullscreen) {
  if (auto ok = usable(); !ok) return ok;
  fullscreen_wanted_ = fullscreen;
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
  return {};
}

bool WebWindow::in_desktop_state(unsigned states) const {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  return window && (gdk_window_get_state(window) & states) != 0;
}

void WebWindow::remember_place() {
  // On screen as the desktop says, not only as GTK says: a window shown
  // again is mapped for GTK at once, but placed by the window manager only
  // later, and until then it reports no place of its own. Maximized or full
  // screen, its place and size are the screen's.
  if (!on_screen_ || iconified_ || !gtk_widget_get_visible(GTK_WIDGET(window_)) ||
      in_desktop_state(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) {
    return;
  }
  gtk_window_get_position(window_, &known_x_, &known_y_);
  gtk_window_get_size(window_, &known_width_, &known_height_);
  place_known_ = true;
}

void WebWindow::ask_for_known_place() {
  if (!place_known_) return;
  // A hidden window is withdrawn from the desktop, and GTK forgets where it
  // was: shown again without a place of its own, the window manager would
  // put it where it puts a new window.
  // The known rectangle is a normal one: a window that comes back maximized
  // or full screen returns to it when it leaves that state.
  gtk_window_move(window_, known_x_, known_y_);
  gtk_window_resize(window_, known_width_, known_height_);
  returning_ = true;
}

void WebWindow::schedule_settle() {
  if (settle_scheduled_) return;
  settle_scheduled_ = true;
  std::weak_ptr<WebWindow> weak = weak_from_this();
  // Below the priority of the desktop's events: it runs when those that came
  // together (a resize and the maximized state) have all been handled.
  auto* data = new std::weak_ptr<WebWindow>(std::move(weak));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        guarded("a settled move or resize", [&] {
          if (auto self = static_cast<std::weak_ptr<WebWindow>*>(data)->lock()) self->settle();
        });
        return G_SOURCE_REMOVE;
      },
      data, [](gpointer data) { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
}

void WebWindow::settle() {
  settle_scheduled_ = false;
  if (destroyed_) return;
  auto app = app_.lock();
  if (!app) return;
  if (mapped_by_manager_ && !reported_) {
    // Until then what the window says of itself is only what was asked, or
    // what the X server says of a window not yet placed.
    const bool as_asked = gtk_window_is_maximized(window_) == maximize_asked_ &&
                          in_desktop_state(GDK_WINDOW_STATE_FULLSCREEN) == fullscreen_wanted_;
    reported_ = as_asked || state_answered_;
  }
  if (returning_ && on_screen_) {
    returning_ = false;
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    // Placed anew by a window manager that did not take the place asked
    // for at the show: asked once more, and reported when it is there. A
    // maximized or full-screen window is where its state puts it.
    if (!in_desktop_state(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN) &&
        (x != known_x_ || y != known_y_)) {
      gtk_window_move(window_, known_x_, known_y_);
      return;
    }
  }
  remember_place();
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &width, &height);
  const bool moved = x != last_x_ || y != last_y_;
  const bool resized = width != last_width_ || height != last_height_;
  last_x_ = x;
  last_y_ = y;
  last_width_ = width;
  last_height_ = height;
  if (moved) app->deliver(WindowEvent{shared_from_this(), WindowEventKind::Moved, std::nullopt});
  if (resized) app->deliver(WindowEvent{shared_from_this(), WindowEventKind::Resized, std::nullopt});
}

Result<WindowGeometry> WebWindow::geometry() {
  if (auto ok = usable(); !ok) return ok.error();
  WindowGeometry g;
  remember_place();
  if (place_known_) {
    g.x = known_x_;
    g.y = known_y_;
    g.width = known_width_;
    g.height = known_height_;
  } else {
    gtk_window_get_position(window_, &g.x, &g.y);
    gtk_window_get_size(window_, &g.width, &g.height);
  }
  g.minimized = iconified_;
  g.maximized = withdrawn_ ? withdrawn_maximized_ : gtk_window_is_maximized(window_);
  g.reported = reported_;
  g.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  g.decorated = gtk_window_get_decorated(window_);
  g.fullscreen = fullscreen_wanted_;
  return g;
}

Status WebWindow::apply_geometry(const WindowGeometry& g, unsigned flags) {
  if (auto ok = usable(); !ok) return ok;
  // The flag values of the window-geometry plug-in.
  constexpr unsigned kSize = 0x01, kPosition = 0x02, kMaximized = 0x04, kVisible = 0x08,
                     kDecorations = 0x10, kFullscreen = 0x20;
  if (flags & kDecorations) gtk_window_set_decorated(window_, g.decorated);
  if ((flags & kSize) && g.width > 0 && g.height > 0) {
    gtk_window_set_default_size(window_, g.width, g.height);
    gtk_window_resize(window_, g.width, g.height);
  }
  if (flags & kPosition) gtk_window_move(window_, g.x, g.y);
  // The normal rectangle first, then the state: the window manager keeps
  // that rectangle as the one to return to when the user leaves maximized
  // or full screen.
  if (flags & kMaximized) {
    maximize_asked_ = g.maximized;
    if (g.maximized) {
      gtk_window_maximize(window_);
    } else {
      gtk_window_unmaximize(window_);
    }
  }
  if (flags & kFullscreen) (void)set_fullscreen(g.fullscreen);
  if (flags & kVisible) {
    if (g.visible) {
      gtk_widget_show(GTK_WIDGET(window_));
    } else {
      gtk_widget_hide(GTK_WIDGET(window_));
    }
  }
  return {};
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  gboolean prevented = FALSE;
  guarded("a close request", [&] {
    auto app = self->app_.lock();
    if (!app) return;
    WindowEvent event{self->shared_from_this(), WindowEventKind::CloseRequested, CloseRequest()};
    app->deliver(event);
    prevented = event.close_request->default_prevented();
  });
  return prevented;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  guarded("a closed window", [&] {
    // Kept alive until the end of this handler: the application lets go.
    std::shared_ptr<WebWindow> keep = self->shared_from_this();
    self->destroyed_ = true;
    g_signal_handler_disconnect(self->content_, self->bridge_handler_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(
        self->content_, kBridgeHandler, kBridgeWorld);
    // The GObjects go now, on the main thread; handles that outlive the
    // window (in a worker, say) then hold nothing of GTK's.
    g_clear_object(&self->content_);
    g_clear_object(&self->web_context_);
    if (auto app = self->app_.lock()) {
      app->deliver(WindowEvent{keep, WindowEventKind::Destroyed, std::nullopt});
      app->window_destroyed(self);
    }
  });
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  guarded("a focus event", [&] {
    if (auto app = self->app_.lock()) {
      app->deliver(WindowEvent{self->shared_from_this(), WindowEventKind::Focused, std::nullopt});
    }
  });
  return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // The desktop's own report of where a shown window is: it has been placed,
  // even when the report comes before the one that it is mapped.
  if (gtk_widget_get_visible(GTK_WIDGET(self->window_)) && !self->iconified_) self->on_screen_ = true;
  guarded("a configure event", [&] { self->schedule_settle(); });
  return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // A withdrawn window's state is cleared by the window manager, and a page
  // element's full screen is the page's: neither is the window's own.
  if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) && !self->withdrawn_ &&
      !self->page_full_screen_) {
    self->fullscreen_wanted_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  // The window manager's answer to what was asked, granted or not.
  if ((event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) &&
      self->mapped_by_manager_) {
    self->state_answered_ = true;
  }
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  guarded("a window state event", [&] { self->schedule_settle(); });
  return FALSE;
}

gboolean WebWindow::on_map_change(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->on_screen_ = event->type == GDK_MAP;
  // Only the window manager maps a managed window: the configure events
  // before it may be the X server's answer to the window's own requests.
  if (event->type == GDK_MAP) self->mapped_by_manager_ = true;
  guarded("a map event", [&] { self->schedule_settle(); });
  return FALSE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->last_press_ = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

gboolean WebWindow::on_page_full_screen(WebKitWebView*, gpointer data) {
  static_cast<WebWindow*>(data)->page_full_screen_ = true;
  return FALSE;
}

gboolean WebWindow::on_page_full_screen_left(WebKitWebView*, gpointer data) {
  // The window's state that comes after this is the window's own again.
  static_cast<WebWindow*>(data)->page_full_screen_ = false;
  return FALSE;
}

void WebWindow::on_bridge_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  guarded("a bridge call", [&] {
    auto app = self->app_.lock();
    if (!app || self->destroyed_) return;
    self->bridge_inbox_.receive(app, self->shared_from_this(), self->bridge_scope_,
                                webkit_javascript_result_get_js_value(result));
  });
}

}  // namespace orvel::gtk
