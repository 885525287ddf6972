// The end of the process when its connection to the display is lost.
#pragma once

namespace orvel::gtk {

// From now on a lost connection to the X display ends the process as GTK's
// own handling did, with status 1, but as an end nobody asked for
// (orvel/process_end.h): the last work, which may make no call that reaches
// the display, and the exit clean-ups run first. Under another display server
// nothing changes.
void end_process_when_display_is_lost();

}  // namespace orvel::gtk
