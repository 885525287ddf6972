/*
 * Checks that json_string_literal wraps its input in quotes and escapes it.
 */
#include <gtest/gtest.h>
#include "orvel/invoke.h"
TEST(JsonStringLiteral, EscapesControlCharacters) {
  EXPECT_EQ(orvel::json_string_literal("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}
