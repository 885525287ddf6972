// The native end of the page bridge: answers what the shell handles itself
// and hands the rest to the program or to a plug-in.
#pragma once

#include "bridge_route.h"
#include "orvel/window.h"

namespace orvel::gtk {

class GtkApp;

// A message of `window`, read and routed. On the main thread; every call
// that carries an identifier gets exactly one answer.
void handle_routed_call(GtkApp& app, const Window& window, bridge::RoutedCall routed);

}  // namespace orvel::gtk
