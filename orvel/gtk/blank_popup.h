// A window that a page opened without an address (window.open(), or with ""
// or about:blank): pages open one and give it its address later. It is never
// shown; the address it is given goes where the opener's own window.open of
// that address would go, and then it closes.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

namespace orvel::gtk {

// Whether a top-level document of this origin may act for the application
// (the bridge's scope).
using AdmitsOrigin = std::function<bool(std::string_view origin)>;

// Whether a request for a new window names nothing but the engine's own
// empty document.
bool names_no_address(const char* address);

// The hidden view to give the engine for such a request of `opener`.
// - Its top-level address is carried out only when the document that opened
//   it is of the origin of `opener`'s page and `admits` that origin, and only
//   for http and https: it loads in `opener` when the page asked for a width
//   or height (as a sized window.open of an address does), else it goes to
//   the system browser. Its frames' loads are no address.
// - It goes away then, when the page closes it, when `opener`'s document
//   goes (a navigation, a reload), with `opener`, or when too many are open
//   (the oldest first).
GtkWidget* open_blank_popup(WebKitWebView* opener, AdmitsOrigin admits);

// Whether `web_view` is such a hidden view.
bool is_blank_popup(WebKitWebView* web_view);

}  // namespace orvel::gtk
