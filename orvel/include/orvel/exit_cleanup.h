// Work that must be done however the process ends on purpose: exit_process
// (Quit), the last window closing, SIGTERM, SIGINT and SIGHUP, the display
// gone, or the program giving up (all of them through end_process, in
// orvel/process_end.h).
// The shell ends the process without running destructors (a worker may be
// blocked in a transfer or a write), so whatever must not be left behind —
// the temporary file of a running download, the tray icon's folder — is
// registered here.
// A crash or SIGKILL runs nothing: what must survive those (an unnamed
// temporary file) needs no entry.
#pragma once

#include <cstdint>
#include <functional>

namespace orvel {

// One registration. The work runs at most once: at the end of the process,
// unless the registration has been destroyed (or released) before then.
// Any thread; the work itself runs on the thread that ends the process and
// must not touch the registry.
class ExitCleanup {
 public:
  ExitCleanup() = default;
  explicit ExitCleanup(std::function<void()> work);
  ExitCleanup(ExitCleanup&& other) noexcept;
  ExitCleanup& operator=(ExitCleanup&& other) noexcept;
  ExitCleanup(const ExitCleanup&) = delete;
  ExitCleanup& operator=(const ExitCleanup&) = delete;
  // Unregisters without running the work.
  ~ExitCleanup();

  // Unregisters without running the work (as the destructor does).
  void release();
  bool registered() const { return id_ != 0; }

 private:
  std::uint64_t id_ = 0;
};

// Runs every registered work once, newest first, and empties the registry.
// Called by end_process; safe to call more than once.
void run_exit_cleanups();

}  // namespace orvel
