// What the state file keeps of one window. Each part is optional: a part is
// only there once it has been saved with its flag, and only what is there is
// restored.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "orvel/window.h"

namespace orvel::window_state {

struct SavedState {
  std::optional<int> x, y;
  std::optional<int> width, height;
  std::optional<bool> maximized;
  std::optional<bool> visible;
  std::optional<bool> decorated;
  std::optional<bool> fullscreen;

  // Takes the parts that `flags` name from the window's present geometry.
  void take_from(const WindowGeometry& geometry, unsigned flags);
  // Writes the saved parts that `flags` name into `geometry`; returns the
  // flags of the parts written.
  unsigned apply_to(WindowGeometry& geometry, unsigned flags) const;
};

// By window label.
using SavedStates = std::map<std::string, SavedState>;

}  // namespace orvel::window_state
