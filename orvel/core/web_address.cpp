/*
 * Checks web addresses and origins by splitting strings only. split_scheme_authority takes the
 * scheme before the first "://", validates and lower-cases it, and takes the authority up to the
 * first /, ? or #. parse_origin and is_browser_address each start from that split and then apply
 * their own stricter checks.
 */
#include "web_address.h"

#include <algorithm>
#include <cctype>

namespace orvel {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

// scheme://authority, with the authority ending at the first / ? or #.
std::optional<std::pair<std::string, std::string_view>> split_scheme_authority(
    std::string_view address) {
  const auto colon = address.find("://");
  if (colon == std::string_view::npos || !valid_scheme(address.substr(0, colon))) {
    return std::nullopt;
  }
  std::string_view rest = address.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  return std::make_pair(lower(address.substr(0, colon)), rest.substr(0, end));
}

}  // namespace

std::optional<OriginParts> parse_origin(std::string_view origin) {
  auto parts = split_scheme_authority(origin);
  if (!parts) return std::nullopt;
  auto [scheme, authority] = *parts;
  // An origin is exactly scheme://host[:port]: no path, no user information.
  if (authority.size() != origin.size() - scheme.size() - 3) return std::nullopt;
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  // A bracketed IPv6 host keeps its brackets, and the port is cut after ']' rather than at the
  // first colon, which would fall inside the address.
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  return OriginParts{std::move(scheme), lower(host)};
}

bool is_browser_address(std::string_view address) {
  // Space, control bytes, DEL and backslash reject the address before any splitting.
  const bool clean = std::none_of(address.begin(), address.end(), [](unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '\\';
  });
  if (!clean) return false;
  auto parts = split_scheme_authority(address);
  if (!parts) return false;
  const auto& [scheme, authority] = *parts;
  if (scheme != "http" && scheme != "https") return false;
  // The host part must not be empty ("http:///x" has none).
  std::string_view host = authority.substr(authority.rfind('@') == std::string_view::npos
                                               ? 0
                                               : authority.rfind('@') + 1);
  return !host.empty() && host.front() != ':';
}

}  // namespace orvel
