#include "main_loop.h"

#include <glib.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>

#include "orvel/exit_cleanup.h"

namespace orvel::gtk {

namespace {
std::atomic<bool> loop_ended{false};
}  // namespace

bool main_loop_ended() { return loop_ended; }

void end_process(int code) {
  loop_ended = true;
  run_exit_cleanups();
  std::fflush(nullptr);
  _exit(code);
}

void end_process_on_termination_signals(std::function<void()> first) {
  // Kept for the rest of the process, which ends in the handler.
  static std::function<void()>* before_cleanups = nullptr;
  before_cleanups = new std::function<void()>(std::move(first));
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          const int number = GPOINTER_TO_INT(data);
          guarded("the last work before a signal's end", [] { (*before_cleanups)(); });
          loop_ended = true;
          run_exit_cleanups();
          std::fflush(nullptr);
          // Die of the signal itself, so that whoever sent it sees that.
          ::signal(number, SIG_DFL);
          ::raise(number);
          _exit(128 + number);
        },
        GINT_TO_POINTER(signal_number));
  }
}

bool post_to_main_loop(std::function<void()> work) {
  if (loop_ended) return false;
  auto* task = new std::function<void()>(std::move(work));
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
