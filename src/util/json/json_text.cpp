/*
 * Writes text and numbers as JSON into an existing string. append_json_string quotes and escapes
 * text. append_json_number prints a double in a fixed or an exponent form, chosen by its decimal
 * exponent.
 */
#include "util/json/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tovlen {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHexDigits[(c >> 4) & 0xf]);
          out.push_back(kHexDigits[c & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void append_json_number(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  // The sign is written separately, so -0.0 prints as "-0.0".
  if (std::signbit(number)) out.push_back('-');
  const double magnitude = std::fabs(number);
  if (magnitude == 0.0) {
    out += "0.0";
    return;
  }
  // The shortest round-trip digits, as d.ddde±x; placed by hand below.
  char buffer[32];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  // The exponent, read within the written characters only: the buffer is
  // not terminated.
  const char* exponent_begin = scientific.data() + e + 1;
  // std::from_chars accepts a leading '-' but not a '+', hence the skip.
  if (*exponent_begin == '+') ++exponent_begin;
  int exponent = 0;
  std::from_chars(exponent_begin, scientific.data() + scientific.size(), exponent);
  const int count = static_cast<int>(digits.size());

  // Beyond these bounds the exponent form is used: 1.5e-7 gives 1.5e-7, and 1e16 gives 1e16.
  if (exponent < -5 || exponent >= 16) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (count <= exponent + 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  }
}

}  // namespace tovlen
