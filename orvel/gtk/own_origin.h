// The application's own origin ("orvel://localhost"): a URI scheme of the
// web context, served from the compiled-in asset table.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "orvel/context.h"

namespace orvel::gtk {

// Registers the scheme of `shell.own_origin` on `context` and marks it secure
// and CORS-enabled, so that fetch and local storage work under it.
void serve_own_origin(WebKitWebContext* context, const ShellContext& shell);

// The address a window starts at: an absolute address as it is, "index.html"
// the origin itself, anything else resolved against the origin.
std::string resolve_start_location(std::string_view location, std::string_view own_origin);

}  // namespace orvel::gtk
