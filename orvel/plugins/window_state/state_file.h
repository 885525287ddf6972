// The plug-in's state file: a JSON object of window labels, each an object
// of the saved parts ("x", "y", "width", "height", "maximized", "visible",
// "decorated", "fullscreen").
#pragma once

#include <string>

#include "orvel/result.h"
#include "saved_state.h"

namespace orvel::window_state {

// An error when the file is missing, is no regular file of bounded size
// (a FIFO, a device) or is not such an object. Within it, an
// entry or part of the wrong shape is left out rather than failing the rest.
Result<SavedStates> read_state_file(const std::string& path);

// Replaces the file atomically: a reader sees the old content or the new,
// never part of it, also across a crash or power loss.
Status write_state_file(const std::string& path, const SavedStates& states);

}  // namespace orvel::window_state
