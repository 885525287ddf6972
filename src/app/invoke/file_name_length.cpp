/*
 * Measures and shortens file names in bytes without splitting a UTF-8 character, keeping a short
 * extension.
 */
#include "app/invoke/file_name_length.h"

#include <unistd.h>

namespace tovlen {

namespace {

// The most bytes that one UTF-8 character has.
constexpr std::size_t kLongestCharacter = 4;

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t longest_file_name(const std::string& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // A pathconf result of zero or -1 (failure) falls back to 255.
  return longest > 0 ? static_cast<std::size_t>(longest) : 255;
}

std::string_view cut_at_character(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && limit - end < kLongestCharacter - 1 && is_continuation_byte(text[end])) --end;
  if (is_continuation_byte(text[end])) end = limit;  // no character starts near: not UTF-8
  return text.substr(0, end);
}

std::string fitted_file_name(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return std::string(name);
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  // With limit 10, the extension ".archive" (8 bytes) is more than 5, so the whole name is cut
  // instead.
  if (extension.empty() || extension.size() > limit / 2) return std::string(cut_at_character(name, limit));
  std::string fitted(cut_at_character(name.substr(0, dot), limit - extension.size()));
  fitted += extension;
  return fitted;
}

}  // namespace tovlen
