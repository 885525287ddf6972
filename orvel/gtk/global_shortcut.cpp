#include "global_shortcut.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "../core/accelerator.h"

namespace orvel::gtk {

namespace {

// X keysym names of the keys whose canonical name is not already one.
const std::map<std::string, std::string>& keysym_names() {
  static const std::map<std::string, std::string> names{
      {"Space", "space"},       {"Enter", "Return"},       {"Backspace", "BackSpace"},
      {"PageUp", "Page_Up"},    {"PageDown", "Page_Down"}, {"Plus", "plus"},
      {"-", "minus"},           {"=", "equal"},            {",", "comma"},
      {".", "period"},          {"/", "slash"},            {";", "semicolon"},
      {"'", "apostrophe"},      {"[", "bracketleft"},      {"]", "bracketright"},
      {"\\", "backslash"},      {"`", "grave"},
  };
  return names;
}

// The keysym of the unshifted key. Letters are lower case: with Shift in the
// modifiers the grab must still name the key's base level.
std::string keysym_name(const std::string& key) {
  if (auto it = keysym_names().find(key); it != keysym_names().end()) return it->second;
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    return std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
  }
  return key;
}

std::string keybinder_keystring(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.ctrl) text += "<Control>";
  if (accelerator.shift) text += "<Shift>";
  if (accelerator.alt) text += "<Alt>";
  if (accelerator.super) text += "<Super>";
  return text + keysym_name(accelerator.key);
}

bool key_is_on_keyboard(const std::string& keysym) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  const bool found = gdk_keymap_get_entries_for_keyval(keymap, gdk_keyval_from_name(keysym.c_str()),
                                                       &keys, &count) &&
                     count > 0;
  g_free(keys);
  return found;
}

bool keybinder_ready() {
  static const bool ready = [] {
    keybinder_init();
    // The translated ("cooked") matching turns Shift+letter into the upper
    // case keysym and drops Shift as consumed, so a Ctrl+Shift+K grab would
    // fire but never match. Raw matching compares keycode and modifiers as
    // grabbed.
    keybinder_set_use_cooked_accelerators(FALSE);
    // Grabs are an X11 matter; under another display server there are none.
    return keybinder_supported() != FALSE;
  }();
  return ready;
}

void run_handler(const char* keystring, void* user_data) {
  try {
    (*static_cast<std::function<void()>*>(user_data))();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvel: global shortcut %s handler failed: %s\n", keystring, error.what());
  } catch (...) {
    std::fprintf(stderr, "orvel: global shortcut %s handler failed\n", keystring);
  }
}

void delete_handler(void* user_data) { delete static_cast<std::function<void()>*>(user_data); }

}  // namespace

Status bind_global_shortcut(std::string_view accelerator_text, std::function<void()> handler) {
  auto accelerator = parse_accelerator(accelerator_text);
  if (!accelerator) return accelerator.error();
  const std::string text(accelerator_text);
  if (!gdk_display_get_default() || !keybinder_ready()) {
    return Error{"cannot register global shortcut \"" + text + "\": it needs an X11 display"};
  }
  const std::string keystring = keybinder_keystring(accelerator.value());
  if (!key_is_on_keyboard(keysym_name(accelerator.value().key))) {
    return Error{"cannot register global shortcut \"" + text +
                 "\": its key is not on the keyboard layout"};
  }
  auto* owned = new std::function<void()>(std::move(handler));
  if (!keybinder_bind_full(keystring.c_str(), run_handler, owned, delete_handler)) {
    // A refused binding is dropped without its destroy notification.
    delete owned;
    return Error{"cannot register global shortcut \"" + text +
                 "\": the system refused the key combination (another program may hold it)"};
  }
  return {};
}

}  // namespace orvel::gtk
