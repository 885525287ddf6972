// The web view's own downloads: each goes to the program's download handler,
// which names the file; the body is written into a private folder beside the
// destination and gets its name only when complete, never over a file.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace orvel::gtk {

class GtkApp;
class WebWindow;

// Every download that `context` starts (one context per window) belongs to
// `window`.
void handle_web_downloads(WebKitWebContext* context, const std::weak_ptr<GtkApp>& app,
                          const std::weak_ptr<WebWindow>& window);

}  // namespace orvel::gtk
