// The few facts about web addresses and origins that the shell decides on
// without a browser engine: which scheme and host an origin has, and which
// addresses may leave the application for the system browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel {

struct OriginParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets kept for IPv6
};

// Splits a serialised origin ("https://example.com:8443"). None for an opaque
// origin ("null") or anything that is not scheme://host[:port].
std::optional<OriginParts> parse_origin(std::string_view origin);

// True for an absolute http or https address with a host and nothing that a
// browser would quietly strip or reinterpret (white space, control bytes).
bool is_browser_address(std::string_view address);

}  // namespace orvel
