// Where a restored window may go: a saved place and size are from another
// run, perhaps on monitors that are gone or were arranged differently.
#pragma once

#include <vector>

#include "orvel/monitor.h"
#include "orvel/window.h"

namespace orvel::window_state {

// The smallest client area a window is restored to: a saved size below it
// (a window shrunk to nothing, a damaged file) would leave nothing to use.
constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;

// Makes the restored rectangle of `geometry` usable on `monitors`: the size
// at least the minimum and at most the work area of the monitor it goes to;
// a window that overlaps a monitor is moved fully onto the one it overlaps
// most, one that overlaps none is centred on the primary monitor. `flags`
// says which parts were restored (kSize, kPosition); a position that was not
// restored is left to the window manager. No monitors: only the minimum.
void fit_on_monitors(WindowGeometry& geometry, unsigned flags,
                     const std::vector<MonitorArea>& monitors);

}  // namespace orvel::window_state
