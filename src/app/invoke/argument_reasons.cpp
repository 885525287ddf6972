#include "app/invoke/argument_reasons.h"

#include <charconv>

#include "orvel/invoke.h"

namespace tovlen {

namespace {

// Shortest text that reads back as the same number, never in exponent form,
// and always with a decimal point, so that 1.0 does not read as an integer.
std::string float_text(double number) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_json_value(const rapidjson::Value& value) {
  if (value.IsNull()) return "unit value";
  if (value.IsBool()) return value.GetBool() ? "boolean `true`" : "boolean `false`";
  if (value.IsNumber()) {
    if (value.IsDouble()) return "floating point `" + float_text(value.GetDouble()) + "`";
    if (value.IsInt64()) return "integer `" + std::to_string(value.GetInt64()) + "`";
    return "integer `" + std::to_string(value.GetUint64()) + "`";
  }
  if (value.IsString()) {
    // Quoted and escaped as a JSON string, so that it reads back unchanged.
    return "string " + orvel::json_string_literal(std::string_view(value.GetString(), value.GetStringLength()));
  }
  if (value.IsArray()) return "sequence";
  return "map";
}

std::string invalid_type(const rapidjson::Value& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const rapidjson::Value& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

std::string duplicate_field(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}

}  // namespace tovlen
