#include "saved_state.h"

#include "orvel/plugins/window_state.h"

namespace orvel::window_state {

void SavedState::take_from(const WindowGeometry& geometry, unsigned flags) {
  // A maximized or full-screen window reports the screen's size and place,
  // a hidden or minimized one no place the user chose; the size and place
  // to return to are those it last had as a normal window in sight, so they
  // are kept when there are any.
  const bool normal = !geometry.maximized && !geometry.fullscreen && geometry.visible &&
                      !geometry.minimized;
  if ((flags & kPosition) && (normal || !x)) {
    x = geometry.x;
    y = geometry.y;
  }
  if ((flags & kSize) && (normal || !width)) {
    width = geometry.width;
    height = geometry.height;
  }
  if (flags & kMaximized) maximized = geometry.maximized;
  if (flags & kVisible) visible = geometry.visible;
  if (flags & kDecorations) decorated = geometry.decorated;
  if (flags & kFullscreen) fullscreen = geometry.fullscreen;
}

unsigned SavedState::apply_to(WindowGeometry& geometry, unsigned flags) const {
  unsigned applied = 0;
  if ((flags & kPosition) && x && y) {
    geometry.x = *x;
    geometry.y = *y;
    applied |= kPosition;
  }
  // A window of no area cannot be restored to; it keeps the size it was
  // built with.
  if ((flags & kSize) && width && height && *width > 0 && *height > 0) {
    geometry.width = *width;
    geometry.height = *height;
    applied |= kSize;
  }
  auto apply_bool = [&](unsigned flag, const std::optional<bool>& saved, bool& target) {
    if ((flags & flag) && saved) {
      target = *saved;
      applied |= flag;
    }
  };
  apply_bool(kMaximized, maximized, geometry.maximized);
  apply_bool(kVisible, visible, geometry.visible);
  apply_bool(kDecorations, decorated, geometry.decorated);
  apply_bool(kFullscreen, fullscreen, geometry.fullscreen);
  return applied;
}

}  // namespace orvel::window_state
