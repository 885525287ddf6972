// A window that a page opened without an address (window.open(), or with ""
// or about:blank): pages open one and give it its address later. It is never
// shown; the first address it is given goes where a window.open of that
// address goes, and then it closes.
#pragma once

#include <webkit2/webkit2.h>

namespace orvel::gtk {

// Whether a request for a new window names nothing but the engine's own
// empty document.
bool names_no_address(const char* address);

// The hidden view to give the engine for such a request of `opener`. Its
// first address loads in `opener` when the page asked for a width or height
// (as a sized window.open of an address does), else it goes to the system
// browser. The view goes away then, when the page closes it, or with
// `opener`.
GtkWidget* open_blank_popup(WebKitWebView* opener);

}  // namespace orvel::gtk
