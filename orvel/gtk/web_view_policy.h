// What the web view does by itself with responses it cannot show, with
// downloads that frames start, and with requests for new windows.
#pragma once

#include <webkit2/webkit2.h>

namespace orvel::gtk {

// - A response that the web view cannot show is downloaded, not dropped.
// - A frame whose address or document is of another origin than the
//   top-level document may download only what the user's click asked for;
//   the engine keeps applying a sandboxed frame's own rules.
// - A link that asks for a new window opens in this one; a window.open of an
//   address opens nothing (the page script has routed it), one without an
//   address gets a hidden window that routes the address it is given later.
void apply_web_view_policy(WebKitWebView* web_view);

// Whether `download`, which the web view started without a response decision
// of the policy above (a download link, a blob or data address), may go on:
// the same rule for frames of another origin as for responses.
bool may_start_download(WebKitWebView* web_view, WebKitDownload* download);

}  // namespace orvel::gtk
