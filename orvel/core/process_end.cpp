/*
 * Ends the process from one place. Only the first call whose ending is unasked runs the registered
 * last work, guarded by the ending_begun exchange across threads. Each call then runs the exit
 * cleanups, flushes stdio and leaves through _exit. With a signal number, the default action is
 * restored and the signal is raised again.
 */
#include "orvel/process_end.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>

#include "orvel/exit_cleanup.h"

namespace orvel {

namespace {

std::atomic<bool> ending_begun{false};

// Never destroyed: the process ends without running static destructors, and
// may end from any thread.
std::function<void(UnaskedEnd)>*& last_work() {
  static std::function<void(UnaskedEnd)>* work = nullptr;
  return work;
}

void run_last_work(UnaskedEnd how) noexcept {
  if (!last_work()) return;
  try {
    (*last_work())(how);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvel: the last work before the end failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "orvel: the last work before the end failed\n");
  }
}

}  // namespace

void set_last_work(std::function<void(UnaskedEnd)> work) {
  delete last_work();
  last_work() = new std::function<void(UnaskedEnd)>(std::move(work));
}

void end_process(const Ending& ending) {
  const bool first = !ending_begun.exchange(true);
  if (first && ending.unasked) run_last_work(*ending.unasked);
  run_exit_cleanups();
  std::fflush(nullptr);
  if (ending.signal_number != 0) {
    ::signal(ending.signal_number, SIG_DFL);
    ::raise(ending.signal_number);
    // Reached only when the re-raised signal does not end the process; the status follows the
    // shell habit, so SIGTERM (15) gives 143.
    _exit(128 + ending.signal_number);
  }
  _exit(ending.status);
}

bool process_ending() { return ending_begun; }

}  // namespace orvel
