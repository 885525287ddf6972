#include "blank_popup.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "main_loop.h"
#include "shell_open.h"
#include "web_address.h"

namespace orvel::gtk {

namespace {

struct BlankPopup {
  WebKitWebView* view = nullptr;    // owned
  WebKitWebView* opener = nullptr;  // not owned: the popup goes with it
  gulong opener_destroyed = 0;
  guint close_source = 0;
  guint features_source = 0;
  bool sized = false;
  bool routed = false;
};

void close_now(BlankPopup* popup) {
  if (popup->close_source) g_source_remove(popup->close_source);
  if (popup->features_source) g_source_remove(popup->features_source);
  g_signal_handler_disconnect(popup->opener, popup->opener_destroyed);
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

void route(BlankPopup& popup, WebKitURIRequest* request) {
  if (popup.sized) {
    webkit_web_view_load_request(popup.opener, request);
    return;
  }
  // The same addresses as the page's own requests for the system browser.
  const char* address = webkit_uri_request_get_uri(request);
  if (!address || !is_browser_address(address)) return;
  if (auto opened = open_in_browser(address); !opened) {
    std::fprintf(stderr, "orvel: %s could not be opened: %s\n", address,
                 opened.error().message.c_str());
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* popup = static_cast<BlankPopup*>(data);
  gboolean handled = FALSE;
  guarded("a hidden window's navigation", [&] {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!popup->routed && names_no_address(webkit_uri_request_get_uri(request))) return;
    handled = TRUE;
    webkit_policy_decision_ignore(decision);
    if (popup->routed) return;
    popup->routed = true;
    route(*popup, request);
    close_later(popup);
  });
  return handled;
}

}  // namespace

bool names_no_address(const char* address) {
  if (!address || !*address) return true;
  constexpr std::string_view blank = "about:blank";
  const std::string_view text = address;
  if (text.substr(0, blank.size()) != blank) return false;
  return text.size() == blank.size() || text[blank.size()] == '?' || text[blank.size()] == '#';
}

GtkWidget* open_blank_popup(WebKitWebView* opener) {
  // Related, as the engine requires of a new window, but with user contents
  // of its own: no script of the application's runs in it, and the bridge
  // never hears from it.
  auto* popup = new BlankPopup;
  popup->view = WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, nullptr)));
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
  g_signal_connect(popup->view, "decide-policy", G_CALLBACK(on_decide_policy), popup);
  g_signal_connect_swapped(popup->view, "close", G_CALLBACK(+[](BlankPopup* popup) {
                             guarded("closing a hidden window", [&] { close_later(popup); });
                           }),
                           popup);
  return GTK_WIDGET(popup->view);
}

}  // namespace orvel::gtk
