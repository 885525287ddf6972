/*
 * Fits a restored window rectangle onto the current monitors. Monitors of no area are dropped, the
 * minimum size is enforced, and then the size is capped by a monitor. When a position was
 * restored, the window goes to the monitor it overlaps most and is clamped inside it, or is
 * centred on the primary one if it overlaps none.
 */
#include "placement.h"

#include <algorithm>
#include <cstdint>

#include "orvel/plugins/window_state.h"

namespace orvel::window_state {

namespace {

// Sums are taken in 64 bits so that x + width cannot overflow int. Example: x 100, width 300
// against a monitor at 0 of width 200 overlaps from 100 to 200.
std::int64_t overlap(const WindowGeometry& g, const MonitorArea& m) {
  const std::int64_t left = std::max<std::int64_t>(g.x, m.x);
  const std::int64_t top = std::max<std::int64_t>(g.y, m.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{g.x} + g.width, std::int64_t{m.x} + m.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{g.y} + g.height, std::int64_t{m.y} + m.height);
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

const MonitorArea& primary(const std::vector<MonitorArea>& monitors) {
  for (const MonitorArea& m : monitors) {
    if (m.primary) return m;
  }
  // front() needs a non-empty vector; both callers run only after the empty check.
  return monitors.front();
}

// Within [low, high - length], or at `low` when the length does not fit.
int clamp_start(int start, int length, int low, int high) {
  // Example: start 900, length 400, range 0 to 1000 gives min(900, 600) = 600. With length 1200,
  // min gives -200 and max lifts it to 0.
  return std::max(low, std::min(start, high - length));
}

}  // namespace

void fit_on_monitors(WindowGeometry& g, unsigned flags, const std::vector<MonitorArea>& all) {
  std::vector<MonitorArea> monitors;
  for (const MonitorArea& m : all) {
    if (m.width > 0 && m.height > 0) monitors.push_back(m);
  }
  if (flags & kSize) {
    g.width = std::max(g.width, kMinimumWidth);
    g.height = std::max(g.height, kMinimumHeight);
  }
  // The minimum size is applied even when there are no monitors.
  if (monitors.empty() || !(flags & (kSize | kPosition))) return;

  if (!(flags & kPosition)) {
    // Where it goes is the window manager's choice; no larger than the
    // primary monitor, it fits wherever that is.
    const MonitorArea& m = primary(monitors);
    g.width = std::min(g.width, m.width);
    g.height = std::min(g.height, m.height);
    return;
  }
  const MonitorArea* best = nullptr;
  std::int64_t best_overlap = 0;
  for (const MonitorArea& m : monitors) {
    const std::int64_t o = overlap(g, m);
    // Only a strictly larger overlap wins, so ties keep the earlier monitor and zero overlap
    // leaves best null.
    if (o > best_overlap) {
      best = &m;
      best_overlap = o;
    }
  }
  const MonitorArea& m = best ? *best : primary(monitors);
  g.width = std::min(g.width, m.width);
  g.height = std::min(g.height, m.height);
  if (!best) {
    // Example: a monitor 1920 wide and a window 800 wide give x = m.x + 560.
    g.x = m.x + (m.width - g.width) / 2;
    g.y = m.y + (m.height - g.height) / 2;
    return;
  }
  g.x = clamp_start(g.x, g.width, m.x, m.x + m.width);
  g.y = clamp_start(g.y, g.height, m.y, m.y + m.height);
}

}  // namespace orvel::window_state
