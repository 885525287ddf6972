/*
 * Checks parse_origin, which splits a bare origin into scheme and host, and is_browser_address,
 * which accepts only http and https addresses with a host.
 */
#include "web_address.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(ParseOrigin, SplitsSchemeAndHost) {
  struct Case {
    const char* origin;
    const char* scheme;
    const char* host;
  };
  // The host comes back lower-cased and without the port; an IPv6 host keeps its brackets.
  for (const Case& c : {Case{"https://Example.COM", "https", "example.com"},
                        Case{"http://127.0.0.1:8080", "http", "127.0.0.1"},
                        Case{"http://[::1]:99", "http", "[::1]"},
                        Case{"orvel://localhost", "orvel", "localhost"}}) {
    auto parts = parse_origin(c.origin);
    ASSERT_TRUE(parts) << c.origin;
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
  }
}

TEST(ParseOrigin, RefusesWhatIsNoOrigin) {
  // An origin is a scheme and authority only: a path, user info, an empty host or the text null is
  // refused.
  for (const char* origin : {"null", "", "https://", "https://a.com/path", "https://user@a.com",
                             "file:///etc", "://x", "1http://x"}) {
    EXPECT_FALSE(parse_origin(origin)) << origin;
  }
}

TEST(BrowserAddress, OnlyHttpAndHttpsWithAHost) {
  for (const char* address : {"http://example.com", "https://example.com/a?b#c", "HTTPS://x.org",
                              "http://127.0.0.1:9/"}) {
    EXPECT_TRUE(is_browser_address(address)) << address;
  }
  // Any space, line break or backslash refuses the whole address, even around an otherwise valid
  // one.
  for (const char* address :
       {"file:///etc/passwd", "javascript:alert(1)", "orvel://localhost/index.html",
        "data:text/html,x", "http:///nohost", "http:example.com", " http://example.com",
        "http://exa mple.com", "http://example.com\n", "https:\\\\evil.com", "ftp://example.com",
        "mailto:a@b.c", ""}) {
    EXPECT_FALSE(is_browser_address(address)) << address;
  }
}

}  // namespace
}  // namespace orvel
