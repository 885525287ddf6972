#include "util/json/value_reasons.h"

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

std::string describe_json_value(const orvel::json::Token& value) {
  using orvel::json::TokenKind;
  switch (value.kind) {
    case TokenKind::Null: return "unit value";
    case TokenKind::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
    case TokenKind::Float: return "floating point `" + float_text(value.floating) + "`";
    case TokenKind::SignedInteger: return "integer `" + std::to_string(value.signed_integer) + "`";
    case TokenKind::UnsignedInteger: return "integer `" + std::to_string(value.unsigned_integer) + "`";
    // Quoted and escaped as a JSON string, so that it reads back unchanged.
    case TokenKind::String:
    case TokenKind::Key: return "string " + orvel::json_string_literal(value.text);
    case TokenKind::ArrayStart:
    case TokenKind::ArrayEnd:
    case TokenKind::Bytes: return "sequence";
    case TokenKind::ObjectStart:
    case TokenKind::ObjectEnd: break;
  }
  return "map";
}

std::string invalid_type(const orvel::json::Token& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const orvel::json::Token& value, std::string_view expected) {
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
