#include "display_loss.h"

// Before Xlib, whose macro Status would rename the shell's type.
#include "orvel/process_end.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace orvel::gtk {

namespace {

// Xlib ends the process itself if this returns; it does not.
int on_connection_lost(Display*) { end_process(Ending{UnaskedEnd::kDisplayGone, 1, 0}); }

}  // namespace

void end_process_when_display_is_lost() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  // In place of GTK's handler, which exits at once.
  XSetIOErrorHandler(on_connection_lost);
}

}  // namespace orvel::gtk
