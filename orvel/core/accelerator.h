// Accelerator texts of global shortcuts: modifiers and one key joined by "+"
// ("CmdOrCtrl+Shift+K", "Alt+F1"). Parsed here once so that every backend
// sees the same combination and the same errors.
#pragma once

#include <string>
#include <string_view>

#include "orvel/result.h"

namespace orvel {

struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  // The key in one canonical spelling, whatever case or alias the text used:
  // "A".."Z", "0".."9", "F1".."F24", a named key ("Space", "Tab", "Enter",
  // "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
  // "PageDown", "Up", "Down", "Left", "Right", "Plus") or a punctuation
  // character ("-", "=", ",", ".", "/", ";", "'", "[", "]", "\\", "`").
  std::string key;
};

// Modifier names and key names are matched without regard to case;
// CmdOrCtrl/CommandOrControl mean Ctrl on this platform. An invalid text is
// an error whose message says what is wrong with it.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace orvel
