/*
 * Starts the GTK backend: it opens the display, builds the app, runs the main loop and ends the
 * process once the loop returns.
 */
#include <gtk/gtk.h>

#include "app.h"
#include "display_loss.h"
#include "main_loop.h"
#include "orvel/process_end.h"

namespace orvel {

Status run_app(AppBuilder builder, const ShellContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
  auto app = std::make_shared<gtk::GtkApp>(std::move(builder), context);
  std::weak_ptr<gtk::GtkApp> weak = app;
  // The reference is weak, so the last work does not keep the app alive and does nothing once the
  // app is gone.
  set_last_work([weak](UnaskedEnd how) {
    if (auto self = weak.lock()) self->end_unasked(how);
  });
  gtk::end_process_on_termination_signals();
  gtk::end_process_when_display_is_lost();
  // The signal and display handlers are installed before the build.
  if (auto built = app->build(); !built) return built;
  gtk_main();
  // The last window has been closed.
  end_process(Ending{});
}

}  // namespace orvel
