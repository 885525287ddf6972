// The page's copy of the window settings: exact bytes, the number and string
// forms, and that what is written reads back unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/config/window_config_json.h"
#include "config_test_support.h"

namespace {

using config_test::error_of;
using config_test::read_window_text;

// Only five fields are set; the rest keep WindowConfig's defaults. The exact-bytes test expects
// those defaults to be written as false and as the empty text.
tovlen::WindowConfig built_in_entry() {
  tovlen::WindowConfig window;
  window.url = "https://example.com/";
  window.url_type = "web";
  window.width = 1200;
  window.height = 780;
  window.resizable = true;
  return window;
}

TEST(WindowConfigJson, WritesTheBuiltInEntryExactly) {
  // Keys follow WindowConfig's declaration order, not the order of the configuration file, and
  // whole widths keep their ".0".
  const std::string expected =
      R"({"url":"https://example.com/","hide_title_bar":false,"fullscreen":false,)"
      R"("width":1200.0,"height":780.0,"resizable":true,"url_type":"web",)"
      R"("always_on_top":false,"disabled_web_shortcuts":false,"activation_shortcut":""})";
  EXPECT_EQ(tovlen::write_window_config_json(built_in_entry()), expected);
  // The script is the JSON behind "window.wexoConfig = ", with no semicolon after it.
  EXPECT_EQ(tovlen::make_config_script(built_in_entry()), "window.wexoConfig = " + expected);
}

TEST(WindowConfigJson, WritesEveryFieldInDeclarationOrder) {
  tovlen::WindowConfig window;
  window.url = "u";
  window.hide_title_bar = true;
  window.fullscreen = true;
  window.width = 1.5;
  window.height = -2;
  window.resizable = false;
  window.url_type = "local";
  window.always_on_top = true;
  window.disabled_web_shortcuts = true;
  window.activation_shortcut = "CmdOrCtrl+Shift+K";
  EXPECT_EQ(tovlen::write_window_config_json(window),
            R"({"url":"u","hide_title_bar":true,"fullscreen":true,"width":1.5,"height":-2.0,)"
            R"("resizable":false,"url_type":"local","always_on_top":true,)"
            R"("disabled_web_shortcuts":true,"activation_shortcut":"CmdOrCtrl+Shift+K"})");
}

TEST(WindowConfigJson, WritesNumbersInTheirShortestRoundTripForm) {
  struct Case {
    double number;
    std::string text;
  };
  // The cases sit on both sides of each form boundary: 1e-5 is still plain while 9.99e-6 uses an
  // exponent, and 9999999999999998.0 is plain while 1e16 is not. Exponents are written without '+'
  // or leading zeros.
  const std::vector<Case> cases = {
      {1200, "1200.0"},
      {1200.5, "1200.5"},
      {-5, "-5.0"},
      {0.0001, "0.0001"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {9.99e-6, "9.99e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {-1e16, "-1e16"},
      {1.2345678901234568e20, "1.2345678901234568e20"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      // JSON has no form for these; the text must still parse.
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    tovlen::WindowConfig window = built_in_entry();
    window.width = c.number;
    const std::string json = tovlen::write_window_config_json(window);
    // The match includes the comma, because height always follows width. That comma stops a short
    // expected text from matching as a prefix of a longer number.
    EXPECT_NE(json.find("\"width\":" + c.text + ","), std::string::npos) << c.text << " in " << json;
  }
}

TEST(WindowConfigJson, EscapesOnlyWhatJsonNeeds) {
  tovlen::WindowConfig window = built_in_entry();
  // The text holds a NUL in the middle, so the length comes from sizeof minus the terminator
  // rather than from strlen.
  static constexpr char kUrl[] = "q\" b\\ \b\t\n\f\r \x01\x1f\x7f /\xc3\xa9\xe2\x82\xac \0.";
  window.url = std::string(kUrl, sizeof kUrl - 1);
  const std::string json = tovlen::write_window_config_json(window);
  EXPECT_NE(json.find(R"("url":"q\" b\\ \b\t\n\f\r \u0001\u001f)"
                      "\x7f /\xc3\xa9\xe2\x82\xac \\u0000.\","),
            std::string::npos)
      << json;
}

TEST(WindowConfigJson, WhatIsWrittenReadsBackUnchanged) {
  std::vector<tovlen::WindowConfig> windows;
  tovlen::WindowConfig tricky = built_in_entry();
  static constexpr char kUrl[] = "https://a.test/?q=\"x\"&p=a\\b\nline two\x01\x1f\t\xc3\xa9\0!";
  tricky.url = std::string(kUrl, sizeof kUrl - 1);
  tricky.activation_shortcut = "\"";
  windows.push_back(tricky);
  for (double number : {0.1, 1.0 / 3.0, 1e-5, 9.99e-6, 1e16, 123456.789, 5e-324, 1.7976931348623157e308,
                        -0.0, 4503599627370497.5, 2.5e-300}) {
    tovlen::WindowConfig window = built_in_entry();
    window.width = number;
    // Negating the width exercises both signs for each number, and turns -0.0 into 0.0 for the
    // height.
    window.height = -number;
    windows.push_back(window);
  }
  for (const tovlen::WindowConfig& window : windows) {
    const std::string json = tovlen::write_window_config_json(window);
    SCOPED_TRACE(json);
    auto read = read_window_text(json);
    ASSERT_TRUE(read) << error_of(read);
    EXPECT_EQ(read.value().url, window.url);
    EXPECT_EQ(read.value().activation_shortcut, window.activation_shortcut);
    EXPECT_EQ(read.value().width, window.width);
    // The sign is checked separately, because -0.0 == 0.0 compares equal and would hide a lost
    // sign.
    EXPECT_EQ(std::signbit(read.value().width), std::signbit(window.width));
    EXPECT_EQ(read.value().height, window.height);
    // Writing what was read must give back the same bytes, so the shortest form is stable across a
    // full round trip.
    EXPECT_EQ(tovlen::write_window_config_json(read.value()), json);
  }
}

}  // namespace
