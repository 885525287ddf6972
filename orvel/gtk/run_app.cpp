#include <gtk/gtk.h>

#include "app.h"
#include "main_loop.h"

namespace orvel {

Status run_app(AppBuilder builder, const ShellContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
  gtk::end_process_on_termination_signals();
  auto app = std::make_shared<gtk::GtkApp>(std::move(builder), context);
  if (auto built = app->build(); !built) return built;
  gtk_main();
  // The last window has been closed.
  gtk::end_process(0);
}

}  // namespace orvel
