/*
 * Tests route_message, which takes a page's message text together with the caller's origin,
 * whether the caller is the top-level document, and the window label, and checks them against a
 * Scope. It then decides where the call goes: a program command, a plug-in command, one of the
 * shell's own interfaces, a refusal or a silent drop. Each test builds a PageMessage through the
 * route helper against one shared Scope, or against a copy whose remote_scheme is changed. It then
 * checks the RoutedCall's route, call_id, refusal text and parsed fields. A refusal keeps the call
 * identifier so the page can be answered; Drop is what comes back when no string identifier was
 * read.
 */
#include "bridge_route.h"

#include <gtest/gtest.h>

#include "orvel/invoke.h"

namespace orvel::bridge {
namespace {

// Built once and shared by every test: the own origin plus two remote domains, both open to window
// wexo. Only plugins.test also lists a plug-in name, probe, which is what lets it call
// plugin:probe further down. Tests that need another scheme copy this Scope instead of changing
// it.
const Scope& scope() {
  static const Scope scope{"orvel://localhost",
                           {RemoteDomainAccess{"example.com", {"wexo"}, true, {}},
                            RemoteDomainAccess{"plugins.test", {"wexo"}, true, {"probe"}}}};
  return scope;
}

// Defaults describe the common caller: a top-level document in window wexo with no byte blocks.
// The blocks are moved into the PageMessage beside the text they belong to.
RoutedCall route(std::string_view origin, std::string_view message, bool top = true,
                 std::string_view label = "wexo", std::vector<json::ByteBlock> blocks = {}) {
  return route_message(PageMessage{std::string(origin), top, std::string(message), std::move(blocks)},
                       label, scope());
}

// The args object repeats key b, so a test can tell whether the arguments keep the text as written
// or collapse it into a map.
constexpr const char* kInvoke = R"({"id":"c1","call":"invoke","cmd":"download_file","args":{"b":1,"a":2,"b":3}})";

TEST(BridgeRoute, TheWrappedSiteInItsWindowReachesTheProgram) {
  // Neither a port nor the letter case of the host keeps the wrapped domain out: all three origins
  // must reach ProgramCommand.
  for (const char* origin : {"https://example.com", "https://example.com:8443", "https://EXAMPLE.com"}) {
    auto call = route(origin, kInvoke);
    ASSERT_EQ(call.route, Route::ProgramCommand) << origin << ": " << call.refusal;
    EXPECT_EQ(call.call_id, "c1");
    EXPECT_EQ(call.command, "download_file");
  }
}

// The wrapped site is admitted over the scheme of the window's start address
// alone: under an https start address a cleartext page of the same domain
// (which anyone on the network path can write) is refused, and the other way
// round.
TEST(BridgeRoute, TheWrappedSiteOnlyOverTheStartAddresssScheme) {
  struct Case {
    const char* start_scheme;
    const char* origin;
    bool admitted;
  };
  // Port 443 under a cleartext scheme is still refused when the start address is https; the scheme
  // decides, not the port.
  const Case cases[] = {
      {"https", "https://example.com", true},
      {"https", "http://example.com", false},
      {"https", "http://example.com:443", false},
      {"http", "http://example.com", true},
      {"http", "http://example.com:8080", true},
      {"http", "https://example.com", false},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so the shared Scope keeps its default scheme for the other tests.
    Scope window_scope = scope();
    window_scope.remote_scheme = c.start_scheme;
    auto call = route_message(PageMessage{c.origin, true, kInvoke, {}}, "wexo", window_scope);
    if (c.admitted) {
      EXPECT_EQ(call.route, Route::ProgramCommand) << c.start_scheme << " " << c.origin << ": " << call.refusal;
    } else {
      EXPECT_EQ(call.route, Route::Refuse) << c.start_scheme << " " << c.origin;
      // The refusal names both the origin as given and the window label.
      EXPECT_EQ(call.refusal, std::string("the shell refuses calls from ") + c.origin + " in window wexo");
    }
  }
  // The own origin does not depend on it.
  Scope window_scope = scope();
  // The own origin is admitted even under an http start address: remote_scheme governs the remote
  // domains only.
  window_scope.remote_scheme = "http";
  EXPECT_EQ(route_message(PageMessage{"orvel://localhost", true, kInvoke, {}}, "wexo", window_scope).route,
            Route::ProgramCommand);
}

TEST(BridgeRoute, AWindowTakesTheSchemeOfItsStartAddress) {
  // The scheme is taken lower-cased (HTTP gives http); a start address on the own origin, or an
  // empty one, leaves the remote domains on https.
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com/app", "https"},
      {"http://127.0.0.1:21570/start.html", "http"},
      {"HTTP://example.com/", "http"},
      // Started on the own origin: the remote domains over https alone.
      {"orvel://localhost/index.html", "https"},
      {"", "https"},
  };
  for (const auto& [start, scheme] : cases) {
    EXPECT_EQ(window_scope(scope(), start).remote_scheme, scheme) << start;
  }
}

TEST(BridgeRoute, ArgumentsKeepKeyOrderAndRepeatedKeys) {
  auto call = route("https://example.com", kInvoke);
  ASSERT_TRUE(call.arguments);
  // The text comes back exactly as in the message, with b still appearing twice and before a.
  EXPECT_EQ(call.arguments->json(), R"({"b":1,"a":2,"b":3})");
}

TEST(BridgeRoute, ByteBlocksGoWithTheArguments) {
  // #0 in the message stands for the first byte block sent with it; the arguments keep the marker
  // in their text and carry the block itself in blocks.
  auto call = route("https://example.com",
                    R"({"id":"c2","call":"invoke","cmd":"x","args":{"params":{"binary":#0}}})", true,
                    "wexo", {json::ByteBlock{1, 2, 3}});
  ASSERT_EQ(call.route, Route::ProgramCommand) << call.refusal;
  EXPECT_EQ(call.arguments->json(), R"({"params":{"binary":#0}})");
  ASSERT_EQ(call.arguments->blocks.size(), 1u);
  EXPECT_EQ(call.arguments->blocks[0], (json::ByteBlock{1, 2, 3}));
  // A block that did not come with the message does not read.
  call = route("https://example.com", R"({"id":"c3","call":"invoke","cmd":"x","args":[#1]})", true,
               "wexo", {json::ByteBlock{1}});
  EXPECT_EQ(call.route, Route::Refuse);
  // The refusal carries the reader's own error text and its position in the message.
  EXPECT_EQ(call.refusal, "the shell could not read the call: Invalid value. at line 1 column 46");
}

TEST(BridgeRoute, CallsWithoutArgumentsHaveANullArgument) {
  // No args key at all, yet the call is routed.
  auto call = route("https://example.com", R"({"id":"c","call":"invoke","cmd":"x"})");
  ASSERT_EQ(call.route, Route::ProgramCommand);
  ASSERT_TRUE(call.arguments);
  // The missing arguments show as an arguments object whose json text is empty, not as a null
  // pointer.
  EXPECT_EQ(call.arguments->json(), "");
}

TEST(BridgeRoute, RefusesEveryCallerOutsideTheScope) {
  struct Case {
    const char* why;
    const char* origin;
    bool top;
    const char* label;
    const char* refusal;
  };
  // Every message here parses, so each refusal still carries call_id c1. The look-alike host and
  // the subdomain show that only the whole host matches, not a prefix or suffix of it.
  const Case cases[] = {
      {"a frame", "https://example.com", false, "wexo",
       "the shell answers calls only from the top-level document"},
      {"a frame of the own origin", "orvel://localhost", false, "wexo",
       "the shell answers calls only from the top-level document"},
      {"another window", "https://example.com", true, "other",
       "the shell refuses calls from https://example.com in window other"},
      {"another site", "https://evil.test", true, "wexo",
       "the shell refuses calls from https://evil.test in window wexo"},
      {"a look-alike host", "https://example.com.evil.test", true, "wexo",
       "the shell refuses calls from https://example.com.evil.test in window wexo"},
      {"a subdomain", "https://sub.example.com", true, "wexo",
       "the shell refuses calls from https://sub.example.com in window wexo"},
      {"another scheme", "ftp://example.com", true, "wexo",
       "the shell refuses calls from ftp://example.com in window wexo"},
      {"an opaque origin", "null", true, "wexo", "the shell refuses calls from null in window wexo"},
      {"a file page", "file://", true, "wexo", "the shell refuses calls from file:// in window wexo"},
  };
  for (const Case& c : cases) {
    auto call = route(c.origin, kInvoke, c.top, c.label);
    EXPECT_EQ(call.route, Route::Refuse) << c.why;
    EXPECT_EQ(call.call_id, "c1") << c.why;
    EXPECT_EQ(call.refusal, c.refusal) << c.why;
  }
}

TEST(BridgeRoute, PluginCommandsOnlyFromTheOwnOriginOrANamedPlugin) {
  // A plug-in command is written plugin:NAME|COMMAND and routed with NAME as plugin and COMMAND as
  // command.
  const char* message = R"({"id":"p","call":"invoke","cmd":"plugin:oauth|start","args":{}})";
  // The own origin may call any plug-in, whatever the window label.
  auto own = route("orvel://localhost", message, true, "any-window");
  ASSERT_EQ(own.route, Route::PluginCommand);
  EXPECT_EQ(own.plugin, "oauth");
  EXPECT_EQ(own.command, "start");

  auto wrapped = route("https://example.com", message);
  EXPECT_EQ(wrapped.route, Route::Refuse);
  // example.com lists no plug-ins, so any plug-in command from it is refused.
  EXPECT_EQ(wrapped.refusal, "plug-in oauth may not be called from https://example.com");

  auto named = route("https://plugins.test", R"({"id":"p","call":"invoke","cmd":"plugin:probe|x"})");
  EXPECT_EQ(named.route, Route::PluginCommand);
  // plugins.test may call probe but not oauth: the listed names decide, not the domain alone.
  auto unnamed = route("https://plugins.test", message);
  EXPECT_EQ(unnamed.route, Route::Refuse);
}

TEST(BridgeRoute, TheShellsOwnInterfaces) {
  // The shell's own interfaces are open to the wrapped site without the invoke form.
  EXPECT_EQ(route("https://example.com", R"({"id":"i","call":"startDragging"})").route,
            Route::StartDragging);
  EXPECT_EQ(route("https://example.com", R"({"id":"i","call":"isFullscreen"})").route,
            Route::IsFullscreen);
  auto set = route("https://example.com", R"({"id":"i","call":"setFullscreen","fullscreen":true})");
  EXPECT_EQ(set.route, Route::SetFullscreen);
  EXPECT_TRUE(set.fullscreen);
  // fullscreen must be a JSON boolean; the number 1 is refused.
  EXPECT_EQ(route("https://example.com", R"({"id":"i","call":"setFullscreen","fullscreen":1})").route,
            Route::Refuse);
  auto open = route("https://example.com", R"({"id":"i","call":"open","url":"https://a.test/x"})");
  EXPECT_EQ(open.route, Route::OpenAddress);
  EXPECT_EQ(open.address, "https://a.test/x");
  // open accepts only http and https addresses; a file address, script text and the shell's own
  // origin are all refused the same way.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "orvel://localhost/"}) {
    // json_string_literal quotes and escapes the address so the message stays valid JSON.
    auto refused = route("https://example.com",
                         std::string(R"({"id":"i","call":"open","url":)") + json_string_literal(url) + "}");
    EXPECT_EQ(refused.route, Route::Refuse) << url;
    EXPECT_EQ(refused.refusal, "the shell opens only http and https addresses");
  }
  // An unknown call name is refused by name.
  EXPECT_EQ(route("https://example.com", R"({"id":"i","call":"eval"})").refusal,
            "the shell offers no interface eval");
}

TEST(BridgeRoute, WhatIsNoCallIsDroppedAndAMalformedCallRefused) {
  // Nothing to answer: no identifier, or none before the text went wrong.
  for (const std::string& text :
       {std::string("not json"), std::string("[]"), std::string("{"), std::string(""),
        std::string(R"({"call":"invoke"})"), std::string(R"({"id":7,"call":"invoke"})"),
        std::string(R"({"call":"invoke","cmd":01,"id":"late"})")}) {
    // Each of these text forms is dropped. In the last one the bad number 01 comes before the id,
    // so no identifier was read in time to answer.
    EXPECT_EQ(route("orvel://localhost", text).route, Route::Drop) << text;
  }
  // An identifier was read, so each of these is answered with a refusal: no call, no cmd, a
  // plug-in command without |, or one with an empty plug-in name.
  for (const char* message : {R"({"id":"m"})", R"({"id":"m","call":"invoke"})",
                              R"({"id":"m","call":"invoke","cmd":"plugin:nobar"})",
                              R"({"id":"m","call":"invoke","cmd":"plugin:|x"})"}) {
    auto call = route("orvel://localhost", message);
    EXPECT_EQ(call.route, Route::Refuse) << message;
    EXPECT_EQ(call.call_id, "m");
  }
}

TEST(BridgeRoute, LoneSurrogatesReadAsReplacementCharacters) {
  // What JSON.stringify writes for a text cut in the middle of a pair.
  auto call = route("https://example.com",
                    R"({"id":"s1","call":"invoke","cmd":"download_file\udc00","args":{}})");
  ASSERT_EQ(call.route, Route::ProgramCommand) << call.refusal;
  // The lone surrogate reads as U+FFFD, the three UTF-8 bytes EF BF BD, instead of failing the
  // message.
  EXPECT_EQ(call.command, "download_file\xef\xbf\xbd");
  call = route("https://example.com",
               R"({"id":"s2","call":"invoke","cmd":"c\ud800","args":{"params":{"filename":"a\ud800.txt"}}})");
  ASSERT_EQ(call.route, Route::ProgramCommand) << call.refusal;
  EXPECT_EQ(call.command, "c\xef\xbf\xbd");
}

TEST(BridgeRoute, AMessageThatDoesNotReadIsRefusedWhenItsCallIsKnown) {
  // A leading-zero number, text cut short, and a raw 0xFF byte inside cmd. In each one the id and
  // call come before the fault, so the message is refused rather than dropped.
  for (const char* message : {R"({"id":"m1","call":"invoke","cmd":"x","args":{"a":01}})",
                              R"({"id":"m1","call":"invoke","cmd":"x","args":[)",
                              "{\"id\":\"m1\",\"call\":\"invoke\",\"cmd\":\"x\xff\"}"}) {
    SCOPED_TRACE(message);
    auto call = route("https://example.com", message);
    ASSERT_EQ(call.route, Route::Refuse);
    EXPECT_EQ(call.call_id, "m1");
    // rfind at position 0 returning 0 checks only the prefix, since the reader's own message
    // follows it.
    EXPECT_EQ(call.refusal.rfind("the shell could not read the call: ", 0), 0u) << call.refusal;
  }
}

TEST(BridgeRoute, DeepNestingDoesNotExhaustTheStack) {
  // A million nested arrays: the test passes only if the message is read and routed, not refused
  // or crashed, at that depth.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  auto call = route("orvel://localhost",
                    R"({"id":"d","call":"invoke","cmd":"x","args":)" + deep + "}");
  ASSERT_EQ(call.route, Route::ProgramCommand) << call.refusal;
  // The arguments text keeps the brackets as written.
  EXPECT_EQ(call.arguments->json().substr(0, 3), "[[[");
}

}  // namespace
}  // namespace orvel::bridge
