#include "display_loss.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "main_loop.h"

namespace orvel::gtk {

namespace {

// Kept for the rest of the process, which ends in the handler.
std::function<void()>* before_cleanups = nullptr;

// Xlib ends the process itself if this returns; it does not.
int on_connection_lost(Display*) {
  guarded("the last work before the display's loss", [] { (*before_cleanups)(); });
  end_process(1);
}

}  // namespace

void end_process_when_display_is_lost(std::function<void()> first) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  before_cleanups = new std::function<void()>(std::move(first));
  // In place of GTK's handler, which exits at once.
  XSetIOErrorHandler(on_connection_lost);
}

}  // namespace orvel::gtk
