// The end of the process when its connection to the display is lost.
#pragma once

#include <functional>

namespace orvel::gtk {

// From now on a lost connection to the X display ends the process as GTK's
// own handling did, with status 1, but `first` runs before it, and then the
// exit clean-ups. `first` may make no call that reaches the display. Under
// another display server nothing changes.
void end_process_when_display_is_lost(std::function<void()> first);

}  // namespace orvel::gtk
