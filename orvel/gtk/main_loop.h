// The GTK main loop as the rest of the backend sees it: whether it still
// runs, how work reaches it from any thread, and how callbacks stay free of
// exceptions.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>

namespace orvel::gtk {

// True once the process is ending: nothing posted to the loop runs again.
bool main_loop_ended();

// From now on SIGTERM, SIGINT and SIGHUP are taken on the main loop and end
// the process as an end nobody asked for (orvel/process_end.h): it dies of
// the signal.
void end_process_on_termination_signals();

// Runs `work` later on the main loop (also when called there). False when the
// loop has ended, and `work` is dropped.
bool post_to_main_loop(std::function<void()> work);

// Runs the body of a GLib callback: nothing thrown may unwind into C code.
template <class Body>
void guarded(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvel: %s failed: %s\n", where, error.what());
  } catch (...) {
    std::fprintf(stderr, "orvel: %s failed\n", where);
  }
}

}  // namespace orvel::gtk
