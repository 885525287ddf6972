// The monitors as GDK reports them, for placing restored windows.
#include <gtk/gtk.h>

#include "app.h"

namespace orvel::gtk {

std::vector<MonitorArea> GtkApp::monitors() {
  std::vector<MonitorArea> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle area{};
    // The work area: what panels and docks leave free, where a window can be
    // seen whole.
    gdk_monitor_get_workarea(monitor, &area);
    areas.push_back(MonitorArea{area.x, area.y, area.width, area.height, monitor == primary});
  }
  return areas;
}

}  // namespace orvel::gtk
