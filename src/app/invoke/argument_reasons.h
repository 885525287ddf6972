// The wording of the reasons with which a page command's argument is refused:
// how a JSON value is described, and the forms the record readers fill in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace tovlen {

// null "unit value", true "boolean `true`", 5 "integer `5`", 1.5 "floating
// point `1.5`", "x" "string \"x\"" (escaped), an array "sequence", an object
// "map".
std::string describe_json_value(const rapidjson::Value& value);

// "invalid type: <description of value>, expected <expected>"
std::string invalid_type(const rapidjson::Value& value, std::string_view expected);
// "invalid value: <description of value>, expected <expected>"
std::string invalid_value(const rapidjson::Value& value, std::string_view expected);
// "invalid length <length>, expected <expected>"
std::string invalid_length(std::size_t length, std::string_view expected);
// "missing field `<field>`"
std::string missing_field(std::string_view field);
// "duplicate field `<field>`"
std::string duplicate_field(std::string_view field);

}  // namespace tovlen
