#include "app/invoke/argument_reasons.h"

#include <charconv>
#include <cstdio>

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

// Quotes `text`, escaping what would otherwise not read back as the same
// text: quotes, backslashes and control characters.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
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
    return "string " + quoted_text(std::string_view(value.GetString(), value.GetStringLength()));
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
