// Opening an address in the system's default browser, for shell.open.
#pragma once

#include <string>

#include "orvel/result.h"

namespace orvel::gtk {

// `address` is an http or https address (checked by the caller). When the
// environment names a program in ORVEL_OPEN_COMMAND, that program gets the
// address as its only argument instead: tests observe the call that way
// without starting a browser.
Status open_in_browser(const std::string& address);

}  // namespace orvel::gtk
