#include "app/invoke/address_file_name.h"

#include <optional>

#include "app/invoke/file_name_check.h"
#include "orvel/json_reader.h"

namespace tovlen {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length =
        static_cast<unsigned char>(text[at]) < 0x80 ? 1 : orvel::json::utf8_sequence(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The segment with its escapes decoded, or none when the result would not
// be a name as it was meant (no UTF-8, or a separator or NUL that the
// escapes hid).
std::optional<std::string> percent_decoded(std::string_view segment) {
  std::string decoded;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const int high = segment[i] == '%' && i + 2 < segment.size() ? hex_value(segment[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(segment[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  if (!is_utf8(decoded) || decoded.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return std::nullopt;
  }
  return decoded;
}

// The path of a hierarchical address ("scheme://authority/path"); a blob
// address holds the address of its origin's document.
std::optional<std::string_view> hierarchical_path(std::string_view address) {
  if (address.substr(0, 5) == "blob:") address.remove_prefix(5);
  const auto authority = address.find("://");
  if (authority == std::string_view::npos || address.find_first_of("/?#") < authority) return std::nullopt;
  std::string_view rest = address.substr(authority + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto path = rest.find('/');
  return path == std::string_view::npos ? std::string_view() : rest.substr(path);
}

}  // namespace

std::string address_file_name(std::string_view address) {
  const std::optional<std::string_view> path = hierarchical_path(address);
  if (!path) return std::string(kFallbackFileName);
  const std::string_view segment = path->substr(path->rfind('/') + 1);
  const std::string name = percent_decoded(segment).value_or(std::string(segment));
  // Only a name that the check keeps whole: no ":" and nothing that names no file.
  if (orvel::Result<std::string> checked = checked_file_name(name); checked && checked.value() == name) {
    return name;
  }
  return std::string(kFallbackFileName);
}

}  // namespace tovlen
