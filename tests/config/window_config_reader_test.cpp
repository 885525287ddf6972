// The strict reading rules for one window entry: both forms, key order,
// missing, repeated and unknown keys, the value rules and the positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/window_config.h"
#include "config_test_support.h"

namespace {

using config_test::error_of;
using config_test::read_window_text;
using config_test::reason_of;

// Keys in the built-in document's order, which is not declaration order.
const std::string kEntry =
    R"({"url":"https://a.test/","url_type":"web","hide_title_bar":true,"fullscreen":false,)"
    R"("width":1200,"height":780.5,"resizable":true,"always_on_top":false,)"
    R"("activation_shortcut":"Ctrl+Shift+A","disabled_web_shortcuts":true})";

// The same values in declaration order, as the array form takes them.
const std::string kEntryArray =
    R"(["https://a.test/",true,false,1200,780.5,true,"web",false,true,"Ctrl+Shift+A"])";

// `text` with `member` (a whole "key":value text) replaced by `replacement`.
std::string replaced(std::string text, const std::string& member, const std::string& replacement) {
  const std::size_t at = text.find(member);
  EXPECT_NE(at, std::string::npos) << member;
  return at == std::string::npos ? text : text.replace(at, member.size(), replacement);
}

std::string entry_with(const std::string& member, const std::string& replacement) {
  return replaced(kEntry, member, replacement);
}

void expect_entry_values(const tovlen::WindowConfig& window) {
  EXPECT_EQ(window.url, "https://a.test/");
  EXPECT_TRUE(window.hide_title_bar);
  EXPECT_FALSE(window.fullscreen);
  EXPECT_EQ(window.width, 1200.0);
  EXPECT_EQ(window.height, 780.5);
  EXPECT_TRUE(window.resizable);
  EXPECT_EQ(window.url_type, "web");
  EXPECT_FALSE(window.always_on_top);
  EXPECT_TRUE(window.disabled_web_shortcuts);
  EXPECT_EQ(window.activation_shortcut, "Ctrl+Shift+A");
}

TEST(WindowConfigReader, ReadsTheObjectInAnyKeyOrderAndTheArrayForm) {
  const std::vector<std::string> texts = {
      kEntry,
      kEntryArray,
      // White space anywhere between tokens.
      " [ \"https://a.test/\" ,\n true , false , 1200 , 780.5 , true , \"web\" , false , true ,"
      " \"Ctrl+Shift+A\" \r\n\t] ",
      // Unknown keys, repeated, with nested values, are skipped whole.
      entry_with(R"("url_type":"web",)",
                 R"("x":{"url":[1,{"width":2}]},"url_type":"web","x":[[]],"URL":"no",)"),
      // A key written with escapes matches by its decoded text.
      entry_with(R"("url":)", R"("\u0075r\u006C":)"),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto window = read_window_text(text);
    ASSERT_TRUE(window) << error_of(window);
    expect_entry_values(window.value());
  }
}

TEST(WindowConfigReader, KeysAreNumberedExactlyInDeclarationOrder) {
  const std::vector<std::string> keys = {"url",       "hide_title_bar", "fullscreen",
                                         "width",     "height",         "resizable",
                                         "url_type",  "always_on_top",  "disabled_web_shortcuts",
                                         "activation_shortcut"};
  for (std::size_t index = 0; index < keys.size(); ++index) {
    EXPECT_EQ(tovlen::window_config_field_index(keys[index]), index) << keys[index];
  }
  for (const char* other : {"", "URL", "urls", "ur", "width ", "Width", "inject"}) {
    EXPECT_EQ(tovlen::window_config_field_index(other), 10u) << other;
  }
  EXPECT_EQ(tovlen::window_config_field_index(std::string_view("url\0", 4)), 10u);
}

TEST(WindowConfigReader, NumbersTakeIntegersAndFloats) {
  struct Case {
    std::string width;
    double expected;
  };
  const std::vector<Case> cases = {
      {"1e3", 1000.0},
      {"-5", -5.0},
      {"0", 0.0},
      {"1200.25", 1200.25},
      {"0.1", 0.1},
      // Beyond 2^53 an integer rounds to the nearest double, ties to even.
      {"9007199254740993", 9007199254740992.0},
      {"18446744073709551615", 18446744073709551616.0},
      {"-9223372036854775808", -9223372036854775808.0},
      // Too large for 64 bits: read as a float directly.
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      // Every digit counts, however many zeros come first; below the
      // smallest double the value is zero.
      {"0." + std::string(300, '0') + "12345678901234567890123", 1.2345678901234567890123e-301},
      {"2.4703282292062328e-324", 4.9406564584124654e-324},
      {"1e-400", 0.0},
      // Exponents beyond a double's range are fine when the value is not.
      {"0e400", 0.0},
      {"0.0e999", 0.0},
      {"-0e400", -0.0},
      {"1" + std::string(400, '0') + "e-400", 1.0},
      {"0." + std::string(500, '0') + "25e501", 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto window = read_window_text(entry_with(R"("width":1200)", R"("width":)" + c.width));
    ASSERT_TRUE(window) << error_of(window);
    EXPECT_EQ(window.value().width, c.expected);
  }
}

TEST(WindowConfigReader, RefusesWhatTheRulesRefuse) {
  struct Case {
    std::string text;
    std::string reason;
  };
  const std::string without_height_and_url_type =
      replaced(entry_with(R"("url_type":"web",)", ""), R"("height":780.5,)", "");
  const std::vector<Case> cases = {
      {"{}", "missing field `url`"},
      {without_height_and_url_type, "missing field `height`"},
      {entry_with(R"("url":"https://a.test/",)", R"("URL":"https://a.test/",)"),
       "missing field `url`"},
      // A repeated key is refused at once: before its value is looked at, and
      // before the missing `url` could be noticed.
      {replaced(entry_with(R"("url":"https://a.test/",)", ""), "true}", R"(true,"width":"x"})"),
       "duplicate field `width`"},
      {entry_with(R"("resizable":true)", R"("resizable":true,"resizable":)"), "duplicate field `resizable`"},
      {entry_with(R"("width":1200)", R"("width":"1200")"),
       "invalid type: string \"1200\", expected f64"},
      {entry_with(R"("width":1200)", R"("width":null)"), "invalid type: unit value, expected f64"},
      {entry_with(R"("width":1200)", R"("width":true)"), "invalid type: boolean `true`, expected f64"},
      {entry_with(R"("resizable":true)", R"("resizable":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {entry_with(R"("resizable":true)", R"("resizable":0)"),
       "invalid type: integer `0`, expected a boolean"},
      {entry_with(R"("resizable":true)", R"("resizable":"true")"),
       "invalid type: string \"true\", expected a boolean"},
      {entry_with(R"("resizable":true)", R"("resizable":null)"),
       "invalid type: unit value, expected a boolean"},
      {entry_with(R"("url":"https://a.test/")", R"("url":null)"),
       "invalid type: unit value, expected a string"},
      {entry_with(R"("url":"https://a.test/")", R"("url":{"a":1})"),
       "invalid type: map, expected a string"},
      {entry_with(R"("url":"https://a.test/")", R"("url":["x"])"),
       "invalid type: sequence, expected a string"},
      {entry_with(R"("url":"https://a.test/")", R"("url":1.5)"),
       "invalid type: floating point `1.5`, expected a string"},
      // A misspelt literal and a malformed value behind an unknown key are
      // the JSON reader's syntax errors.
      {entry_with(R"("fullscreen":false)", R"("fullscreen":fals)"), "Invalid value."},
      {entry_with(R"("url_type":"web",)", R"("extra":[1,{"a":tru}],"url_type":"web",)"),
       "Invalid value."},
      {entry_with(R"("url_type":"web",)", R"("extra":{"a" 1},"url_type":"web",)"),
       "Missing a colon after a name of object member."},
      {entry_with(R"(,"disabled_web_shortcuts":true})", R"(,"disabled_web_shortcuts":true,})"),
       "trailing comma"},
      // Array form: short arrays by their count, long ones as trailing characters.
      {"[]", "invalid length 0, expected struct WindowConfig with 10 elements"},
      {R"(["u",true,false,1,2,true,"web",false,true])",
       "invalid length 9, expected struct WindowConfig with 10 elements"},
      {R"(["u",true,false,1,2,true,"web",false,true,"",""])", "trailing characters"},
      {R"(["u",true,false,1,2,true,"web",false,true,"",tru])", "trailing characters"},
      {R"(["u",true,false,1,2,true,"web",false,true,"" ""])", "trailing characters"},
      {R"(["u",true,false,1,2,true,"web",false,true,"",])", "trailing comma"},
      {R"(["u",true,false,1,2,true,"web",false,true,"")",
       "Missing a comma or ']' after an array element."},
      {R"(["u",true,])", "trailing comma"},
      {R"([1,true,false,1,2,true,"web",false,true,""])",
       "invalid type: integer `1`, expected a string"},
      // Neither an object nor an array.
      {R"("x")", "invalid type: string \"x\", expected struct WindowConfig"},
      {"5", "invalid type: integer `5`, expected struct WindowConfig"},
      {"-1.5", "invalid type: floating point `-1.5`, expected struct WindowConfig"},
      {"true", "invalid type: boolean `true`, expected struct WindowConfig"},
      {"false", "invalid type: boolean `false`, expected struct WindowConfig"},
      {"null", "invalid type: unit value, expected struct WindowConfig"},
      {"", "The document is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(reason_of(read_window_text(c.text)), c.reason);
  }
}

TEST(WindowConfigReader, ErrorsSayWhereReadingStopped) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      // At the closing brace.
      {"{}", "missing field `url` at line 1 column 2"},
      {"{\n  \"x\": 1\n}", "missing field `url` at line 3 column 1"},
      // At the repeated key's closing quote.
      {R"({"width":1, "width")", "duplicate field `width` at line 1 column 19"},
      // At the end of the refused value.
      {"{\"url\": \"u\",\n    \"fullscreen\": 12}",
       "invalid type: integer `12`, expected a boolean at line 2 column 20"},
      // At the closing bracket of a short array.
      {"[\"u\", true ]", "invalid length 2, expected struct WindowConfig with 10 elements at line 1 column 12"},
      // At the first character that does not belong.
      {R"(["u",true,false,1,2,true,"web",false,true,"",5])", "trailing characters at line 1 column 46"},
      {R"(["u",true,false,1,2,true,"web",false,true,"", ])", "trailing comma at line 1 column 47"},
      {"{\"url\" \"u\"}", "Missing a colon after a name of object member. at line 1 column 8"},
      {"{\"url\":\"u\",}", "trailing comma at line 1 column 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(read_window_text(c.text)), c.error);
  }
}

}  // namespace
