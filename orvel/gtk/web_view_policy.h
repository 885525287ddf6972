// What the web view does by itself with responses it cannot show, with
// downloads that frames start, and with requests for new windows.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "blank_popup.h"

namespace orvel::gtk {

// - A response that the web view cannot show is downloaded, not dropped.
// - A frame whose address or document is of another origin than the
//   top-level document may download only what the user's click asked for;
//   the engine keeps applying a sandboxed frame's own rules.
// - A link that asks for a new window opens in this one; a window.open of an
//   address opens nothing (the page script has routed it), one without an
//   address gets a hidden window that routes the address it is given later,
//   when a page of an origin that `admits` opened it.
void apply_web_view_policy(WebKitWebView* web_view, AdmitsOrigin admits);

// Whether `download`, which the web view started without a response decision
// of the policy above (a download link, a blob or data address), may go on:
// the same rule for frames of another origin as for responses. A hidden
// window starts none.
bool may_start_download(WebKitWebView* web_view, WebKitDownload* download);

// The origin of an address as the engine serializes it ("" when it has
// none); a blob address's is that of the document that made it.
std::string origin_of_address(const char* uri);

}  // namespace orvel::gtk
