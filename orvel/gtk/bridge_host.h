// The native end of the page bridge: answers what the shell handles itself
// and hands the rest to the program or to a plug-in.
#pragma once

#include <string_view>

#include "bridge_route.h"
#include "orvel/window.h"

namespace orvel::gtk {

class GtkApp;

// One message as the relay of `window` posted it, judged by the window's
// `scope`. On the main thread; every call that carries an identifier gets
// exactly one answer.
void handle_bridge_message(GtkApp& app, const Window& window, const bridge::Scope& scope,
                           std::string_view envelope);

}  // namespace orvel::gtk
