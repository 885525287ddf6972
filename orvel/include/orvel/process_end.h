// The one way the process ends on purpose, whoever ends it: Quit, the last
// window closed, a termination signal, the display's loss, or the program
// giving up. Every ending keeps the same order: the last work (only at an
// end that nobody asked for, so that what Quit would keep is kept), then the
// exit clean-ups, then standard I/O flushed, then the exit, or the signal's
// own default action, so that whoever sent it sees the process die of it.
// No static destructors run: workers may be blocked in a transfer or a write.
#pragma once

#include <functional>
#include <optional>

#include "orvel/app.h"

namespace orvel {

struct Ending {
  // Set when neither the program nor its last window asked for the end.
  std::optional<UnaskedEnd> unasked;
  // The exit status; not used when the process dies of a signal.
  int status = 0;
  // Non-zero: the process dies of this signal.
  int signal_number = 0;
};

// What has its say first at an end nobody asked for (the shell gives its
// plug-ins theirs). It runs on the thread that ends the process.
void set_last_work(std::function<void(UnaskedEnd)> work);

// Any thread. An ending that begins while another is under way (the display
// lost while a signal's last work asks the windows) skips the last work.
[[noreturn]] void end_process(const Ending& ending);

// True once an ending has begun.
bool process_ending();

}  // namespace orvel
