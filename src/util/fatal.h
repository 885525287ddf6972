// Ending the program on a failure it cannot go on from: during start-up and
// in the tray, shortcut and window-event handlers.
#pragma once

#include <string_view>

#include "orvel/result.h"

namespace tovlen {

// Writes `text` and a line break to the standard error stream, runs the exit
// clean-ups and ends the process with status 101. No dialog is shown.
[[noreturn]] void end_program(std::string_view text);

// Ends the program with "<message>: <error>".
[[noreturn]] void end_program(std::string_view message, const orvel::Error& error);

// Ends the program with a generic text naming the failed operation when
// `status` is an error.
void expect_ok(const orvel::Status& status, std::string_view operation);

}  // namespace tovlen
