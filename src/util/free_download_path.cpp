#include "util/free_download_path.h"

#include <cstdint>
#include <optional>

#include "orvel/paths.h"

namespace tovlen {

namespace {

struct SplitName {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// The last "." splits stem and extension, except that a leading "." (as in
// .profile) and the name ".." belong to the stem.
SplitName split_file_name(std::string_view name) {
  if (name == "..") return {name, std::nullopt};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// An unsigned 32-bit decimal number as the standard number reader takes it:
// one optional "+", then one or more digits, leading zeros allowed.
std::optional<std::uint32_t> parse_counter(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string free_download_path(std::string_view path) {
  std::string candidate(path);
  std::uint32_t counter = 0;
  while (orvel::path_exists(candidate)) {
    const auto slash = candidate.rfind('/');
    // A file directly under "/" keeps "/" as its parent.
    const std::string parent =
        slash == std::string::npos ? std::string() : candidate.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? candidate : candidate.substr(slash + 1);
    const SplitName split = split_file_name(name);

    std::string_view base = split.stem;
    const auto dash = split.stem.rfind('-');
    std::optional<std::uint32_t> number;
    if (dash != std::string_view::npos) number = parse_counter(split.stem.substr(dash + 1));
    if (number) {
      counter = *number + 1;  // unsigned: 4294967295 + 1 wraps to 0
      base = split.stem.substr(0, dash);
    } else {
      ++counter;
    }

    std::string next_name(base);
    next_name += '-';
    next_name += std::to_string(counter);
    if (split.extension) {
      next_name += '.';
      next_name += *split.extension;
    }
    candidate = orvel::join_path(parent, next_name);
  }
  return candidate;
}

}  // namespace tovlen
