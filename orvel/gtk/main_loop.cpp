#include "main_loop.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <thread>

namespace orvel::gtk {

namespace {
std::atomic<bool> loop_ended{false};
std::thread::id main_thread;
}  // namespace

void mark_main_thread() { main_thread = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == main_thread; }
void mark_main_loop_ended() { loop_ended = true; }
bool main_loop_ended() { return loop_ended; }

void end_process(int code) {
  loop_ended = true;
  std::fflush(nullptr);
  _exit(code);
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
