// The wording of the reasons with which a record reader refuses a value: how
// a JSON value is described, and the forms the readers fill in. The
// configuration records and the page commands' argument records share it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "orvel/json_reader.h"

namespace tovlen {

// null "unit value", true "boolean `true`", 5 "integer `5`", 1.5 "floating
// point `1.5`", "x" "string \"x\"" (escaped), an array "sequence" (byte
// blocks too: they stand for arrays), an object "map". A value is described
// by the token it begins with.
std::string describe_json_value(const orvel::json::Token& value);

// "invalid type: <description of value>, expected <expected>"
std::string invalid_type(const orvel::json::Token& value, std::string_view expected);
// "invalid value: <description of value>, expected <expected>"
std::string invalid_value(const orvel::json::Token& value, std::string_view expected);
// "invalid length <length>, expected <expected>"
std::string invalid_length(std::size_t length, std::string_view expected);
// "missing field `<field>`"
std::string missing_field(std::string_view field);
// "duplicate field `<field>`"
std::string duplicate_field(std::string_view field);

}  // namespace tovlen
