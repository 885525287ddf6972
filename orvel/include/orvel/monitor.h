// The monitors of the desktop, for placing windows on them.
#pragma once

namespace orvel {

// A monitor's work area (the part that panels and docks leave to windows),
// in the same logical pixels as window positions.
struct MonitorArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool primary = false;
};

}  // namespace orvel
