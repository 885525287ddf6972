#include "web_view_policy.h"

#include <libsoup/soup.h>

#include <deque>
#include <string>
#include <string_view>

#include "blank_popup.h"
#include "main_loop.h"

namespace orvel::gtk {

namespace {

// Navigations seen lately, to tell at a frame's response whether the user's
// click started it. A frame's response follows its navigation closely, so a
// short memory is enough.
constexpr std::size_t kRememberedNavigations = 32;

struct Navigation {
  std::string address;
  bool user_gesture;
};

constexpr const char* kStateKey = "orvel-web-view-policy";

struct PolicyState {
  std::deque<Navigation> navigations;
  // Responses that the policy turned into downloads, already judged.
  std::deque<std::string> decided_downloads;
};

void remember(std::deque<std::string>& list, std::string address) {
  list.push_back(std::move(address));
  if (list.size() > kRememberedNavigations) list.pop_front();
}

}  // namespace

std::string origin_of_address(const char* uri) {
  if (!uri || !*uri) return {};
  // A blob address belongs to the origin of the document that made it.
  if (g_str_has_prefix(uri, "blob:")) uri += 5;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return {};
  gchar* text = webkit_security_origin_to_string(origin);
  std::string result = text ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return result;
}

namespace {

bool starts_with_word(std::string_view text, std::string_view word) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (g_ascii_tolower(text[i]) != word[i]) return false;
  }
  return text.size() == word.size() || text[word.size()] == ';' || text[word.size()] == ' ';
}

const char* header(SoupMessageHeaders* headers, const char* name) {
  return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

bool is_attachment(WebKitURIResponse* response) {
  const char* disposition = header(webkit_uri_response_get_http_headers(response), "Content-Disposition");
  return disposition && starts_with_word(disposition, "attachment");
}

bool clicked_by_user(const PolicyState& state, const char* address) {
  if (!address) return false;
  for (auto it = state.navigations.rbegin(); it != state.navigations.rend(); ++it) {
    if (it->address == address) return it->user_gesture;
  }
  return false;
}

// A download may start by itself only when both what it fetches and the
// document that asked for it (as far as the request tells) are of the
// top-level document's origin; anything else, a frame of another origin
// above all, needs the user's click.
bool may_download(WebKitWebView* web_view, const PolicyState& state, WebKitURIRequest* request) {
  const char* address = webkit_uri_request_get_uri(request);
  const std::string top = origin_of_address(webkit_web_view_get_uri(web_view));
  const char* referrer = header(webkit_uri_request_get_http_headers(request), "Referer");
  const bool same_origin =
      !top.empty() && origin_of_address(address) == top && (!referrer || origin_of_address(referrer) == top);
  return same_origin || clicked_by_user(state, address);
}

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* state = static_cast<PolicyState*>(data);
  gboolean handled = FALSE;
  guarded("a policy decision", [&] {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      state->navigations.push_back(
          Navigation{address ? address : "", webkit_navigation_action_is_user_gesture(action) != FALSE});
      if (state->navigations.size() > kRememberedNavigations) state->navigations.pop_front();
      return;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const bool shown = webkit_response_policy_decision_is_mime_type_supported(response_decision);
    if (shown && !is_attachment(response)) return;  // the engine shows it
    handled = TRUE;
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision) &&
        !may_download(web_view, *state, webkit_response_policy_decision_get_request(response_decision))) {
      webkit_policy_decision_ignore(decision);
      return;
    }
    const char* address = webkit_uri_request_get_uri(
        webkit_response_policy_decision_get_request(response_decision));
    remember(state->decided_downloads, address ? address : "");
    webkit_policy_decision_download(decision);
  });
  return handled;
}

struct PendingLoad {
  WebKitWebView* web_view;
  WebKitURIRequest* request;
};

// A link that asked for a new window is loaded here, after the engine has
// finished asking.
GtkWidget* on_create(WebKitWebView* web_view, WebKitNavigationAction* action, gpointer data) {
  GtkWidget* created = nullptr;
  guarded("a new-window request", [&] {
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
      // window.open of an address: the page script has acted on it already.
      if (names_no_address(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
        created = open_blank_popup(web_view, *static_cast<const AdmitsOrigin*>(data));
      }
      return;
    }
    auto* pending = new PendingLoad{WEBKIT_WEB_VIEW(g_object_ref(web_view)),
                                    WEBKIT_URI_REQUEST(g_object_ref(webkit_navigation_action_get_request(action)))};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* load = static_cast<PendingLoad*>(data);
          guarded("loading a link in the window", [&] { webkit_web_view_load_request(load->web_view, load->request); });
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer data) {
          auto* load = static_cast<PendingLoad*>(data);
          g_object_unref(load->request);
          g_object_unref(load->web_view);
          delete load;
        });
  });
  return created;
}

}  // namespace

void apply_web_view_policy(WebKitWebView* web_view, AdmitsOrigin admits) {
  auto* state = new PolicyState;
  g_object_set_data_full(G_OBJECT(web_view), kStateKey, state,
                         [](gpointer p) { delete static_cast<PolicyState*>(p); });
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), state);
  g_signal_connect_data(web_view, "create", G_CALLBACK(on_create), new AdmitsOrigin(std::move(admits)),
                        [](gpointer p, GClosure*) { delete static_cast<AdmitsOrigin*>(p); },
                        GConnectFlags(0));
}

bool may_start_download(WebKitWebView* web_view, WebKitDownload* download) {
  auto* state = web_view ? static_cast<PolicyState*>(g_object_get_data(G_OBJECT(web_view), kStateKey))
                         : nullptr;
  // Nothing that a hidden window does reaches the shell.
  if (is_blank_popup(web_view)) return false;
  WebKitURIRequest* request = webkit_download_get_request(download);
  if (!state || !request) return true;  // not started by a page
  const char* address = webkit_uri_request_get_uri(request);
  for (auto it = state->decided_downloads.begin(); it != state->decided_downloads.end(); ++it) {
    if (address && *it == address) {
      state->decided_downloads.erase(it);
      return true;
    }
  }
  return may_download(web_view, *state, request);
}

}  // namespace orvel::gtk
