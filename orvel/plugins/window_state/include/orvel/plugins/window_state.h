// The window-geometry plug-in: saves the position, size and state of every
// window in a state file of its own and applies them again when a window of
// the same label is created.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "orvel/app.h"

namespace orvel::window_state {

// Which parts of a window's state are saved and restored.
enum StateFlags : unsigned {
  kSize = 0x01,
  kPosition = 0x02,
  kMaximized = 0x04,
  kVisible = 0x08,
  kDecorations = 0x10,
  kFullscreen = 0x20,
  kAll = 0x3f,
};

struct Options {
  unsigned state_flags = kAll;
  // Labels of windows that the plug-in leaves alone entirely.
  std::set<std::string> denylist;
  // Labels whose saved state is not applied when the window is created.
  std::set<std::string> skip_initial_state;
};

std::unique_ptr<Plugin> build_window_state_plugin(Options options);

// Writes the state of every window to the state file now. A failure is also
// told on the standard error stream, as at a close or a termination signal.
Status save_all_window_states(const AppHandle& app, unsigned state_flags);

}  // namespace orvel::window_state
