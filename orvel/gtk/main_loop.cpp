/*
 * Ties the main loop to the process end. Termination signals end the process from the loop. Posted
 * work runs once on an idle source, unless the process is already ending.
 */
#include "main_loop.h"

#include <glib.h>
#include <glib-unix.h>
#include <signal.h>

#include "orvel/process_end.h"

namespace orvel::gtk {

bool main_loop_ended() { return process_ending(); }

void end_process_on_termination_signals() {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          // The signal number travels in the source's user data.
          end_process(Ending{UnaskedEnd::kTerminationSignal, 0, GPOINTER_TO_INT(data)});
        },
        GINT_TO_POINTER(signal_number));
  }
}

bool post_to_main_loop(std::function<void()> work) {
  if (main_loop_ended()) return false;
  auto* task = new std::function<void()>(std::move(work));
  // The idle source owns the heap copy, and its destroy notify frees it whether or not it ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded("a queued operation", [&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

}  // namespace orvel::gtk
