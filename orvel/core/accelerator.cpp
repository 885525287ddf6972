/*
 * Turns accelerator text into an Accelerator record. The text is split on "+", and each part
 * either sets one of the four modifier flags or becomes the single key, spelled in its canonical
 * form. Modifiers must come before the key, and exactly one key is allowed. Every error message
 * starts with the whole text in quotes, so a caller can report it without adding anything.
 */
#include "accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace orvel {

namespace {

std::string to_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Returns the flag that `part` names, or none when it is no modifier.
bool* modifier_flag(Accelerator& accelerator, std::string_view part) {
  // Matching ignores case. "cmdorctrl" and "commandorcontrol" set the same ctrl flag as "ctrl". A
  // modifier given twice only sets its flag again and is not an error.
  const std::string name = to_lower(part);
  if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol") {
    return &accelerator.ctrl;
  }
  if (name == "shift") return &accelerator.shift;
  if (name == "alt" || name == "option") return &accelerator.alt;
  if (name == "super" || name == "meta") return &accelerator.super;
  return nullptr;
}

// Lower-case spellings of the named keys and their canonical names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kNamedKeys{{
    {"space", "Space"},       {"tab", "Tab"},           {"enter", "Enter"},
    {"return", "Enter"},      {"escape", "Escape"},     {"esc", "Escape"},
    {"backspace", "Backspace"}, {"delete", "Delete"},   {"insert", "Insert"},
    {"home", "Home"},         {"end", "End"},           {"pageup", "PageUp"},
    {"pagedown", "PageDown"}, {"up", "Up"},             {"down", "Down"},
    {"left", "Left"},         {"right", "Right"},       {"arrowup", "Up"},
    {"arrowdown", "Down"},    {"arrowleft", "Left"},    {"arrowright", "Right"},
    {"plus", "Plus"},
}};

constexpr std::string_view kPunctuation = "-=,./;'[]\\`";

// The canonical name of the key that `part` names, or none.
std::optional<std::string> key_name(std::string_view part) {
  // A single letter is upper-cased and kept, so "k" gives "K". A digit or one of the listed
  // punctuation characters is kept as it is. Any other single character is refused.
  if (part.size() == 1) {
    const auto c = static_cast<unsigned char>(part[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c) || kPunctuation.find(part[0]) != std::string_view::npos) {
      return std::string(part);
    }
    return std::nullopt;
  }
  const std::string name = to_lower(part);
  for (const auto& [spelling, canonical] : kNamedKeys) {
    if (name == spelling) return std::string(canonical);
  }
  // Function keys F1 to F24, without leading zeros.
  if (name.size() <= 3 && name[0] == 'f' && name[1] >= '1' && name[1] <= '9' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // Only one or two digits can reach this line, and the first is never zero, so "f07" is refused
    // above. "f25" passes the check but fails the limit of 24 here.
    const int number = std::stoi(name.substr(1));
    if (number <= 24) return "F" + std::to_string(number);
  }
  return std::nullopt;
}

std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    // When no "+" is left, substr keeps the rest of the text. Leading, trailing or doubled "+"
    // make empty parts, so "Ctrl++" gives "Ctrl", "" and "".
    parts.push_back(text.substr(start, plus - start));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  const std::string prefix = "invalid accelerator \"" + std::string(text) + "\": ";
  if (text.empty()) return Error{prefix + "empty text"};

  Accelerator accelerator;
  bool has_key = false;
  const std::vector<std::string_view> parts = split_parts(text);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) return Error{prefix + "empty part (use \"Plus\" for the + key)"};
    if (bool* flag = modifier_flag(accelerator, part)) {
      // This refuses texts such as "K+Shift", where a modifier follows the key.
      if (has_key) return Error{prefix + "modifier \"" + std::string(part) + "\" after the key"};
      *flag = true;
      continue;
    }
    auto key = key_name(part);
    if (!key) {
      // An unrecognized part in the last place is reported as an unknown key, so "Ctrl+Foo" names
      // a key. Anywhere earlier it is reported as an unknown modifier, so "Foo+K" names a
      // modifier.
      const bool last = i + 1 == parts.size();
      return Error{prefix + (last ? "unknown key \"" : "unknown modifier \"") +
                   std::string(part) + "\""};
    }
    if (has_key) {
      return Error{prefix + "two keys \"" + accelerator.key + "\" and \"" + *key +
                   "\" (only one key may follow the modifiers)"};
    }
    accelerator.key = std::move(*key);
    has_key = true;
  }
  // A text made only of modifiers, such as "Ctrl+Shift", ends here without a key.
  if (!has_key) return Error{prefix + "no key after the modifiers"};
  return accelerator;
}

}  // namespace orvel
