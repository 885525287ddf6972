// Bad input never crashes the reader: it ends in an error that says what was
// wrong and where. Nesting, numbers, escapes and encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/parse_json_text.h"
#include "config_test_support.h"

namespace {

using config_test::error_of;
using config_test::reason_of;

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string repeated(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(JsonReaderRobustness, NestingBudgetIs128LevelsForTheWholeDocument) {
  // The document's object takes one level, so 127 arrays fit behind a key.
  EXPECT_EQ(error_of(tovlen::parse_json_text("{\"inject\":" + nested_arrays(127) + "}")),
            "missing field `windows` at line 1 column 265");
  // The 128th array is the 129th level; it opens at byte 137.
  EXPECT_EQ(error_of(tovlen::parse_json_text("{\"inject\":" + nested_arrays(128) + "}")),
            "recursion limit exceeded at line 1 column 138");
  // Closing gives levels back: many shallow values in a row are fine.
  std::string wide = "{\"inject\":[";
  for (int i = 0; i < 1000; ++i) wide += nested_arrays(100) + ",";
  wide += "1]}";
  EXPECT_EQ(reason_of(tovlen::parse_json_text(wide)), "missing field `windows`");
}

TEST(JsonReaderRobustness, DeepInputEndsInAnError) {
  // Behind an unknown key, where nothing but the nesting budget stops them.
  for (const std::string& deep :
       {std::string(1000000, '['), nested_arrays(200000), repeated("{\"a\":", 200000),
        repeated("[{\"a\":", 100000) + "1" + repeated("}]", 100000)}) {
    EXPECT_EQ(reason_of(tovlen::parse_json_text("{\"inject\":" + deep + "}")),
              "recursion limit exceeded");
  }
  // Read as records, the first misfit is found before the budget runs out.
  EXPECT_EQ(reason_of(tovlen::parse_json_text(std::string(1000000, '['))),
            "invalid type: sequence, expected a string");
}

TEST(JsonReaderRobustness, MalformedValuesAreSyntaxErrors) {
  struct Case {
    std::string value;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"1.", "Miss fraction part in number."},
      {"1e", "Miss exponent in number."},
      {"01", "Missing a comma or '}' after an object member."},
      {"NaN", "Invalid value."},
      {"Infinity", "Invalid value."},
      {"\"\\x\"", "Invalid escape character in string."},
      {"\"\\u12G4\"", "Incorrect hex digit after \\u escape in string."},
      {"\"\\ud800\"", "The surrogate pair in string is invalid."},
      {"\"\\ud800\\u0041\"", "The surrogate pair in string is invalid."},
      {"\"\\udc00\"", "The surrogate pair in string is invalid."},
      {"\"a\\udfff\\ud800\"", "The surrogate pair in string is invalid."},
      {"\"\xff\"", "Invalid encoding in string."},
      {"\"\xc3\"", "Invalid encoding in string."},
      {"\"\xc0\xaf\"", "Invalid encoding in string."},
      {"\"\xed\xa0\x80\"", "Invalid encoding in string."},
      {"\"a\nb\"", "Invalid escape character in string."},
      {"\"unterminated", "Missing a closing quotation mark in string."},
      {"'x'", "Invalid value."},
      {"", "Invalid value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(reason_of(tovlen::parse_json_text("{\"inject\":" + c.value + "}")), c.reason);
  }
}

TEST(JsonReaderRobustness, ASkippedValueIsOnlyCheckedForBeingWellFormed) {
  // Numbers out of a double's range are well-formed JSON: behind an unknown
  // key nothing asks for their value.
  for (const std::string& value :
       {std::string("[1e400]"), std::string("-1e400"), std::string(400, '9'),
        std::string("{\"a\":[1e99999,2]}")}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(reason_of(tovlen::parse_json_text("{\"inject\":" + value + "}")),
              "missing field `windows`");
  }
}

TEST(JsonReaderRobustness, ANumberReadAsAFieldMustFitADouble) {
  for (const std::string& value : {std::string("1e400"), std::string("-1e400"),
                                   std::string(400, '9')}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(reason_of(tovlen::parse_json_text("[[[\"u\",false,false," + value + "]]]")),
              "Number too big to be stored in double.");
  }
}

TEST(JsonReaderRobustness, ALoneLowSurrogateIsRefusedWhereItStands) {
  // As a lone high one is: the text it sits in could never reach the page.
  EXPECT_EQ(error_of(tovlen::parse_json_text("{\"inject\":\"ab\\udc00\"}")),
            "The surrogate pair in string is invalid. at line 1 column 14");
  EXPECT_EQ(error_of(tovlen::parse_json_text("{\"inject\":\"ab\\ud800\"}")),
            "The surrogate pair in string is invalid. at line 1 column 14");
}

TEST(JsonReaderRobustness, BrokenDocumentsAreSyntaxErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "The document is empty. at line 1 column 1"},
      {" \n ", "The document is empty. at line 2 column 2"},
      {"{\"windows\": [", "Invalid value. at line 1 column 14"},
      {"{\"windows\"", "Missing a colon after a name of object member. at line 1 column 11"},
      {"{windows: []}", "Missing a name for object member. at line 1 column 2"},
      {"{\"windows\": [] \"user_agent\"",
       "Missing a comma or '}' after an object member. at line 1 column 16"},
      {"}", "Invalid value. at line 1 column 1"},
      {"  ]", "Invalid value. at line 1 column 3"},
      {"\xef\xbb\xbf{}", "Invalid value. at line 1 column 1"},
      // Text after a NUL byte is still text after the document.
      {std::string("[[],[\"m\",\"l\",\"w\"],[true,true,true]]\0x", 37),
       "trailing characters at line 1 column 36"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(tovlen::parse_json_text(c.text)), c.error);
  }
}

}  // namespace
