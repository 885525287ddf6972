/*
 * Writes a WindowConfig as one compact JSON object by appending its members by hand in declaration
 * order, the same order as the reader's keys. The result is then wrapped in the script that
 * assigns it to window.wexoConfig.
 */
#include "app/config/window_config_json.h"

#include <string_view>

#include "util/json/json_text.h"

namespace tovlen {

namespace {

// Members follow the opening brace, each after a comma but the first.
void append_key(std::string& out, std::string_view key) {
  // Relies on out never being empty: the writer starts it with "{", so the first member gets no
  // comma and each later one does, as in {"url":...,"hide_title_bar":...
  if (out.back() != '{') out.push_back(',');
  append_json_string(out, key);
  out.push_back(':');
}

void append_member(std::string& out, std::string_view key, std::string_view text) {
  append_key(out, key);
  append_json_string(out, text);
}

void append_member(std::string& out, std::string_view key, bool flag) {
  append_key(out, key);
  out += flag ? "true" : "false";
}

void append_member(std::string& out, std::string_view key, double number) {
  append_key(out, key);
  append_json_number(out, number);
}

}  // namespace

std::string write_window_config_json(const WindowConfig& config) {
  std::string out = "{";
  append_member(out, "url", config.url);
  append_member(out, "hide_title_bar", config.hide_title_bar);
  append_member(out, "fullscreen", config.fullscreen);
  append_member(out, "width", config.width);
  append_member(out, "height", config.height);
  append_member(out, "resizable", config.resizable);
  append_member(out, "url_type", config.url_type);
  append_member(out, "always_on_top", config.always_on_top);
  append_member(out, "disabled_web_shortcuts", config.disabled_web_shortcuts);
  append_member(out, "activation_shortcut", config.activation_shortcut);
  out.push_back('}');
  return out;
}

std::string make_config_script(const WindowConfig& config) {
  return "window.wexoConfig = " + write_window_config_json(config);
}

}  // namespace tovlen
