#include "blank_popup.h"

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "main_loop.h"
#include "shell_open.h"
#include "web_address.h"
#include "web_view_policy.h"

namespace orvel::gtk {

namespace {

// Hidden windows alive at once, over every opener. A page may keep a few
// named ones for later; one click must not pile up hundreds of web views.
constexpr std::size_t kMostAlive = 16;

constexpr const char* kMarkKey = "orvel-blank-popup";
// A world of the shell's own, so that nothing the page defines answers for it.
constexpr const char* kCheckWorld = "orvel-hidden-window";

struct BlankPopup {
  unsigned long long id = 0;
  WebKitWebView* view = nullptr;    // owned
  WebKitWebView* opener = nullptr;  // not owned: the popup goes with it
  AdmitsOrigin admits;
  gulong opener_destroyed = 0;
  gulong opener_loaded = 0;
  guint close_source = 0;
  guint features_source = 0;
  bool sized = false;
  bool routed = false;
};

// Oldest first. Only the main thread touches it.
std::deque<BlankPopup*>& alive() {
  static std::deque<BlankPopup*> popups;
  return popups;
}

BlankPopup* find_alive(unsigned long long id) {
  for (BlankPopup* popup : alive()) {
    if (popup->id == id) return popup;
  }
  return nullptr;
}

void close_now(BlankPopup* popup) {
  auto& popups = alive();
  for (auto it = popups.begin(); it != popups.end(); ++it) {
    if (*it == popup) {
      popups.erase(it);
      break;
    }
  }
  if (popup->close_source) g_source_remove(popup->close_source);
  if (popup->features_source) g_source_remove(popup->features_source);
  g_signal_handler_disconnect(popup->opener, popup->opener_destroyed);
  g_signal_handler_disconnect(popup->opener, popup->opener_loaded);
  WebKitWebView* view = popup->view;
  g_signal_handlers_disconnect_by_data(view, popup);
  delete popup;
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
}

// Not from inside the view's own signal: the engine is still using it there.
void close_later(BlankPopup* popup) {
  if (popup->close_source) return;
  popup->close_source = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* popup = static_cast<BlankPopup*>(data);
        popup->close_source = 0;
        guarded("closing a hidden window", [&] { close_now(popup); });
        return G_SOURCE_REMOVE;
      },
      popup);
}

// As the opener's own window.open of the address would go: only a page that
// may act for the application, in the main window's top-level document's
// origin, and only to web addresses.
bool may_route(const BlankPopup& popup, const std::string& opened_by, const char* address) {
  if (!address || !is_browser_address(address)) return false;
  if (opened_by.empty() || opened_by == "null") return false;
  if (origin_of_address(webkit_web_view_get_uri(popup.opener)) != opened_by) return false;
  return popup.admits && popup.admits(opened_by);
}

void route(BlankPopup& popup, WebKitURIRequest* request) {
  if (popup.sized) {
    webkit_web_view_load_request(popup.opener, request);
    return;
  }
  const char* address = webkit_uri_request_get_uri(request);
  if (auto opened = open_in_browser(address); !opened) {
    std::fprintf(stderr, "orvel: %s could not be opened: %s\n", address,
                 opened.error().message.c_str());
  }
}

struct OriginCheck {
  unsigned long long popup_id;
  WebKitURIRequest* request;  // owned
};

// The hidden window's empty document has the origin of the document that
// opened it (a frame's, if a frame did): the engine says which, from a world
// that the page cannot reach.
void check_opener_then_route(BlankPopup& popup, WebKitURIRequest* request) {
  auto* check = new OriginCheck{popup.id, WEBKIT_URI_REQUEST(g_object_ref(request))};
  webkit_web_view_evaluate_javascript(
      popup.view, "self.origin", -1, kCheckWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* check = static_cast<OriginCheck*>(data);
        guarded("a hidden window's address", [&] {
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::string origin;
          if (value && jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            origin = text ? text : "";
            g_free(text);
          }
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          BlankPopup* popup = find_alive(check->popup_id);
          if (!popup) return;  // its page went meanwhile
          if (may_route(*popup, origin, webkit_uri_request_get_uri(check->request))) {
            route(*popup, check->request);
          }
          close_later(popup);
        });
        g_object_unref(check->request);
        delete check;
      },
      check);
}

// A top-level navigation of the window is its address; a frame's is not,
// and only the response tells the two apart. So a web address is let through
// to its response, which is then refused; anything else never loads.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* popup = static_cast<BlankPopup*>(data);
  gboolean handled = FALSE;
  guarded("a hidden window's navigation", [&] {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return;
      handled = TRUE;
      webkit_policy_decision_ignore(decision);
      if (popup->routed) return;
      popup->routed = true;
      check_opener_then_route(*popup, webkit_response_policy_decision_get_request(response));
      return;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* address = webkit_uri_request_get_uri(request);
    if (names_no_address(address)) return;
    const char* method = webkit_uri_request_get_http_method(request);
    // A form's body would be sent from here before its response could say
    // whose navigation it was: it is taken as the window's address at once.
    const bool plain_get = !method || g_ascii_strcasecmp(method, "GET") == 0;
    if (address && is_browser_address(address) && plain_get) return;
    handled = TRUE;
    webkit_policy_decision_ignore(decision);
    if (!address || !is_browser_address(address) || popup->routed) return;
    popup->routed = true;
    check_opener_then_route(*popup, request);
  });
  return handled;
}

unsigned long long next_id() {
  static unsigned long long last = 0;
  return ++last;
}

}  // namespace

bool names_no_address(const char* address) {
  if (!address || !*address) return true;
  constexpr std::string_view blank = "about:blank";
  const std::string_view text = address;
  if (text.substr(0, blank.size()) != blank) return false;
  return text.size() == blank.size() || text[blank.size()] == '?' || text[blank.size()] == '#';
}

bool is_blank_popup(WebKitWebView* web_view) {
  return web_view && g_object_get_data(G_OBJECT(web_view), kMarkKey) != nullptr;
}

GtkWidget* open_blank_popup(WebKitWebView* opener, AdmitsOrigin admits) {
  while (alive().size() >= kMostAlive) close_now(alive().front());
  // Related, as the engine requires of a new window. Its first document is
  // the engine's, made with the opener's user scripts: the application's
  // scripts stop by themselves in a window that a page opened, and the
  // view's own user contents stay empty, so that no document of it ever has
  // the bridge.
  auto* popup = new BlankPopup;
  popup->id = next_id();
  popup->admits = std::move(admits);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  popup->view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager", content, nullptr)));
  g_object_unref(content);
  g_object_set_data(G_OBJECT(popup->view), kMarkKey, popup->view);
  // The engine hands over the size that the page asked for as soon as this
  // returns, and only later the size that it gives a window by itself (the
  // opener's): read it in between, before the engine's next message.
  popup->features_source = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* popup = static_cast<BlankPopup*>(data);
        popup->features_source = 0;
        GdkRectangle asked{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup->view),
                                              &asked);
        popup->sized = asked.width > 0 || asked.height > 0;
        return G_SOURCE_REMOVE;
      },
      popup, nullptr);
  popup->opener = opener;
  popup->opener_destroyed = g_signal_connect_swapped(
      opener, "destroy", G_CALLBACK(+[](BlankPopup* popup) {
        guarded("closing a hidden window", [&] { close_now(popup); });
      }),
      popup);
  // The document that opened it has gone: nothing may reach that page's
  // windows any longer, and the next page does not find them by name.
  popup->opener_loaded = g_signal_connect(
      opener, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, BlankPopup* popup) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        guarded("closing a hidden window", [&] { close_now(popup); });
      }),
      popup);
  g_signal_connect(popup->view, "decide-policy", G_CALLBACK(on_decide_policy), popup);
  g_signal_connect_swapped(popup->view, "close", G_CALLBACK(+[](BlankPopup* popup) {
                             guarded("closing a hidden window", [&] { close_later(popup); });
                           }),
                           popup);
  alive().push_back(popup);
  return GTK_WIDGET(popup->view);
}

}  // namespace orvel::gtk
