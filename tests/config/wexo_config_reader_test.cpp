// The wrapper configuration: the built-in document, and the reading rules as
// they apply to WexoConfig, its `windows` list and the two PlatformSpecific
// records.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/parse_json_text.h"
#include "config_test_support.h"

namespace {

using config_test::error_of;
using config_test::reason_of;

// The file is opened in binary mode, so its bytes, line endings included, reach the parser
// unchanged. If opening fails, EXPECT_TRUE records it, and whatever was read (nothing) is
// returned, so the parse then fails too.
std::string built_in_document() {
  std::ifstream file(TOVLEN_SOURCE_WRAPPER_CONFIG, std::ios::binary);
  EXPECT_TRUE(file) << TOVLEN_SOURCE_WRAPPER_CONFIG;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A complete window entry with all ten keys, in an order that differs from WindowConfig's
// declaration order. The tests splice it into windows lists and into the top-level array form.
const std::string kWindow =
    R"({"url":"https://a.test/","url_type":"web","hide_title_bar":false,"fullscreen":false,)"
    R"("width":1,"height":2,"resizable":true,"always_on_top":false,"activation_shortcut":"",)"
    R"("disabled_web_shortcuts":false})";
// kWindows, kAgents and kTray are object members without braces, meant for object(). The three
// together make a complete WexoConfig.
const std::string kWindows = R"("windows":[)" + kWindow + "]";
const std::string kAgents = R"("user_agent":{"macos":"m","linux":"l","windows":"w"})";
const std::string kTray = R"("system_tray":{"macos":false,"linux":true,"windows":true})";

// Joins the members with commas inside braces. Since the text is longer than "{" once a member has
// been added, a comma comes before every member after the first. For example, object({kWindows,
// kTray}) gives {"windows":[...],"system_tray":{...}}, and an empty list gives "{}".
std::string object(const std::vector<std::string>& members) {
  std::string text = "{";
  for (const std::string& member : members) {
    if (text.size() > 1) text += ",";
    text += member;
  }
  return text + "}";
}

TEST(WexoConfigReader, ReadsTheBuiltInDocument) {
  auto config = tovlen::parse_json_text(built_in_document());
  ASSERT_TRUE(config) << error_of(config);
  const tovlen::WexoConfig& wexo = config.value();

  ASSERT_EQ(wexo.windows.size(), 1u);
  const tovlen::WindowConfig& window = wexo.windows[0];
  EXPECT_EQ(window.url, "https://example.com/");
  EXPECT_EQ(window.url_type, "web");
  EXPECT_FALSE(window.hide_title_bar);
  EXPECT_FALSE(window.fullscreen);
  // Exact comparison of doubles works here because 1200 and 780 are whole numbers that a double
  // holds exactly.
  EXPECT_EQ(window.width, 1200.0);
  EXPECT_EQ(window.height, 780.0);
  EXPECT_TRUE(window.resizable);
  EXPECT_FALSE(window.always_on_top);
  EXPECT_EQ(window.activation_shortcut, "");
  EXPECT_FALSE(window.disabled_web_shortcuts);

  EXPECT_EQ(wexo.user_agent.macos,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) Version/16.1 Safari/605.1.15");
  EXPECT_EQ(wexo.user_agent.linux,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/108.0.0.0 Safari/537.36");
  EXPECT_EQ(wexo.user_agent.windows,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/108.0.0.0 Safari/537.36");
  EXPECT_FALSE(wexo.system_tray.macos);
  EXPECT_TRUE(wexo.system_tray.linux);
  EXPECT_TRUE(wexo.system_tray.windows);
}

TEST(WexoConfigReader, AcceptsEveryFormOfTheSameRecord) {
  // Every text must read to the same values. The texts vary key order, repeat the unknown key
  // "inject", and use "Windows", which differs only in case and is therefore an unknown key that
  // is skipped, not matched. They also mix the array form with the object form at the top level
  // and for each PlatformSpecific record.
  const std::vector<std::string> texts = {
      object({kWindows, kAgents, kTray}),
      object({kTray, R"("inject":[])", kAgents, kWindows}),
      // Unknown keys of any value, also repeated, also inside PlatformSpecific.
      object({R"("inject":{"a":[1,2,{"b":null}]})", kWindows, R"("inject":"x")",
              R"("user_agent":{"extra":[{}],"macos":"m","Windows":"W","linux":"l","windows":"w"})",
              R"("system_tray":{"macos":false,"x":{"y":[]},"linux":true,"windows":true})"}),
      // Array forms, at the top and for the PlatformSpecific records.
      "[[" + kWindow + R"(],["m","l","w"],[false,true,true]])",
      object({kWindows, R"("user_agent":["m","l","w"])", R"("system_tray":[false,true,true])"}),
  };
  for (const std::string& text : texts) {
    // Tags any failure with the text being read, so one failing case of the loop can be told apart
    // from the others.
    SCOPED_TRACE(text);
    auto config = tovlen::parse_json_text(text);
    ASSERT_TRUE(config) << error_of(config);
    ASSERT_EQ(config.value().windows.size(), 1u);
    EXPECT_EQ(config.value().windows[0].url, "https://a.test/");
    EXPECT_EQ(config.value().user_agent.macos, "m");
    EXPECT_EQ(config.value().user_agent.linux, "l");
    EXPECT_EQ(config.value().user_agent.windows, "w");
    EXPECT_FALSE(config.value().system_tray.macos);
    EXPECT_TRUE(config.value().system_tray.linux);
    EXPECT_TRUE(config.value().system_tray.windows);
  }
}

TEST(WexoConfigReader, ListsAnyNumberOfWindowsAndAcceptsEmptyTexts) {
  auto none = tovlen::parse_json_text(object({R"("windows":[])", kAgents, kTray}));
  ASSERT_TRUE(none) << error_of(none);
  EXPECT_TRUE(none.value().windows.empty());

  std::string second = kWindow;
  second.replace(second.find("a.test"), 6, "b.test");
  auto two = tovlen::parse_json_text(object(
      {R"("windows":[)" + kWindow + "," + second + "]",
       R"("user_agent":{"macos":"m","linux":"","windows":"w"})", kTray}));
  ASSERT_TRUE(two) << error_of(two);
  ASSERT_EQ(two.value().windows.size(), 2u);
  EXPECT_EQ(two.value().windows[1].url, "https://b.test/");
  EXPECT_EQ(two.value().user_agent.linux, "");
}

TEST(WexoConfigReader, RefusesWhatTheRulesRefuse) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // Only url is present, so the entry fails on the first absent key in WindowConfig's declaration
  // order, which is hide_title_bar, not url_type as in kWindow's order.
  const std::string bad_window = R"({"url":"https://a.test/"})";
  // For "[[],{...}]", the array form reads windows from [] and user_agent from the object, which
  // is valid in object form, then peeks ']' at field 2 and reports length 2. An array with four
  // agents fails as trailing characters at the extra value, since the length error is only for
  // arrays that are too short.
  const std::vector<Case> cases = {
      {"{}", "missing field `windows`"},
      {object({kTray}), "missing field `windows`"},
      {object({kWindows, kAgents}), "missing field `system_tray`"},
      {object({kWindows, R"("user_agent":{"macos":"m"})", kTray}), "missing field `linux`"},
      {object({kWindows, kAgents, R"("system_tray":{"macos":false,"linux":true,"Windows":true})"}),
       "missing field `windows`"},
      // A repeated key is refused before its value and before what is missing.
      {object({kWindows, kAgents, kTray, R"("windows":[])"}), "duplicate field `windows`"},
      {object({kWindows, R"("windows":5)"}), "duplicate field `windows`"},
      {object({kWindows, R"("user_agent":{"linux":"l","linux":"m"})"}), "duplicate field `linux`"},
      {object({kWindows, kAgents, R"("system_tray":{"macos":false,"linux":true,"windows":"true"})"}),
       "invalid type: string \"true\", expected a boolean"},
      {object({kWindows, kAgents, R"("system_tray":{"macos":false,"linux":true,"windows":1})"}),
       "invalid type: integer `1`, expected a boolean"},
      {object({kWindows, kAgents, R"("system_tray":{"macos":false,"linux":true,"windows":null})"}),
       "invalid type: unit value, expected a boolean"},
      {object({kWindows, R"("user_agent":{"macos":"m","linux":null,"windows":"w"})", kTray}),
       "invalid type: unit value, expected a string"},
      {object({kWindows, R"("user_agent":["m","l"])", kTray}),
       "invalid length 2, expected struct PlatformSpecific with 3 elements"},
      {object({kWindows, R"("user_agent":[])", kTray}),
       "invalid length 0, expected struct PlatformSpecific with 3 elements"},
      {object({kWindows, R"("user_agent":["m","l","w","x"])", kTray}), "trailing characters"},
      {"[[],{\"macos\":\"m\",\"linux\":\"l\",\"windows\":\"w\"}]",
       "invalid length 2, expected struct WexoConfig with 3 elements"},
      {R"([[],["m","l","w"],[false,true,true],5])", "trailing characters"},
      {R"("x")", "invalid type: string \"x\", expected struct WexoConfig"},
      {"12", "invalid type: integer `12`, expected struct WexoConfig"},
      {object({kWindows, kAgents, R"("system_tray":true)"}),
       "invalid type: boolean `true`, expected struct PlatformSpecific"},
      {object({kWindows, R"("user_agent":"agent")", kTray}),
       "invalid type: string \"agent\", expected struct PlatformSpecific"},
      {object({R"("windows":{})", kAgents, kTray}), "invalid type: map, expected a sequence"},
      {object({R"("windows":"w")", kAgents, kTray}), "invalid type: string \"w\", expected a sequence"},
      // A window entry that does not read fails the document, also the second.
      {object({R"("windows":[)" + kWindow + "," + bad_window + "]", kAgents, kTray}),
       "missing field `hide_title_bar`"},
      {object({R"("windows":[5])", kAgents, kTray}),
       "invalid type: integer `5`, expected struct WindowConfig"},
      {object({R"("windows":[)" + kWindow + ",]", kAgents, kTray}), "trailing comma"},
      // A malformed value behind an unknown key is a syntax error.
      {object({R"("inject":[1 2])", kWindows, kAgents, kTray}),
       "Missing a comma or ']' after an array element."},
      // Only white space may follow the document.
      {object({kWindows, kAgents, kTray}) + " x", "trailing characters"},
      {object({kWindows, kAgents, kTray}) + "{}", "trailing characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(reason_of(tovlen::parse_json_text(c.text)), c.reason);
  }
}

TEST(WexoConfigReader, ErrorsCarryTheirLineAndColumn) {
  EXPECT_EQ(error_of(tovlen::parse_json_text("{\n  \"windows\": [],\n  \"user_agent\": 5\n}")),
            "invalid type: integer `5`, expected struct PlatformSpecific at line 3 column 17");
  EXPECT_EQ(error_of(tovlen::parse_json_text("{\"inject\": []}\n\n  []")),
            "missing field `windows` at line 1 column 14");
  // Counting from the outer '[' in column 1, the '1' of [1, 2, 3] falls in column 24. The type
  // error is raised there, before the trailing x.
  EXPECT_EQ(error_of(tovlen::parse_json_text("[[], [\"m\", \"l\", \"w\"], [1, 2, 3]]\n \n x")),
            "invalid type: integer `1`, expected a boolean at line 1 column 24");
  const std::string document = object({kWindows, kAgents, kTray});
  EXPECT_EQ(error_of(tovlen::parse_json_text(document + "\n\n  x")),
            "trailing characters at line 3 column 3");
  // White space alone may follow, as the built-in document's last line feed.
  EXPECT_TRUE(tovlen::parse_json_text(document + " \t\r\n\n"));
}

}  // namespace
