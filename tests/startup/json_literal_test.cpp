/*
 * Checks JSON string quoting of quotes, backslashes, control characters and U+2028.
 */
#include <gtest/gtest.h>

#include "orvel/invoke.h"

TEST(JsonStringLiteral, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(orvel::json_string_literal("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  EXPECT_EQ(orvel::json_string_literal("\xE2\x80\xA8"), "\"\\u2028\"");
}
