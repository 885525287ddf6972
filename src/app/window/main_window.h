// The main window `wexo`: the one window of the program, in which the
// wrapped site is shown.
#pragma once

#include <string>
#include <string_view>

#include "app/config/wexo_config.h"
#include "orvel/app.h"

namespace tovlen {

inline constexpr std::string_view kMainWindowLabel = "wexo";

// Builds the main window, hidden, from the first entry of `config.windows`
// with the Linux user agent, the five initialization scripts and the data
// directory. Ends the program when `url_type` is neither "web" nor "local" or
// the shell cannot build the window.
orvel::Window build_main_window(const orvel::AppHandle& app, WexoConfig config,
                                std::string data_directory);

// The main window; ends the program when it does not exist.
orvel::Window require_main_window(const orvel::AppHandle& app);

}  // namespace tovlen
