// The strict reading rules shared by every configuration record: the object
// form (every key required, a repeated key refused as soon as it is read,
// unknown keys skipped whole, missing keys looked for at the closing brace in
// declaration order) and the array form (exactly the record's values in
// declaration order), with the value rules for texts, booleans and numbers.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "orvel/json_reader.h"
#include "orvel/result.h"

namespace tovlen {

using JsonPullReader = orvel::json::Reader;
using JsonToken = orvel::json::Token;
using JsonTokenKind = orvel::json::TokenKind;

// The record errors, at the point where reading stopped (the wrong-type
// error at the end of the refused value).
orvel::Error missing_field_error(const JsonPullReader& reader, std::string_view key);
orvel::Error duplicate_field_error(const JsonPullReader& reader, std::string_view key);
orvel::Error invalid_type_error(const JsonPullReader& reader, const JsonToken& found,
                                std::string_view expected);
orvel::Error invalid_length_error(const JsonPullReader& reader, std::size_t count,
                                  std::string_view expected);

// One step through an object's entries: its end, or the number of the key
// just read (the record's field count for a key it does not know), with the
// reader left before the colon.
struct ObjectKey {
  bool end = false;
  std::size_t field = 0;
};

// Reads the value of field number `field` (in declaration order) into the
// record being filled.
using FieldReader = std::function<orvel::Status(std::size_t field)>;

// What the rules need to know of one record.
struct RecordShape {
  // In declaration order.
  std::span<const std::string_view> keys;
  // Writes the expectation of a wrong-type error, e.g. "struct WindowConfig".
  void (*describe)(std::string& message);
  // Expectation of a wrong-length error, e.g. "struct WindowConfig with 10 elements".
  std::string_view array_expectation;
};

// The number of `key` among `keys`, or keys.size() when it is none of them.
// Exact, byte for byte on the decoded text; lengths are compared first, so a
// key is compared in full only with the candidates of its own length.
std::size_t index_of_key(std::span<const std::string_view> keys, std::string_view key);

// The key step of the object form, numbering keys by `keys`.
orvel::Result<ObjectKey> read_object_key(JsonPullReader& reader,
                                         std::span<const std::string_view> keys);

// Reads one record, in either form, from the value that comes next. Consumes
// exactly that value. The first error found ends the read.
orvel::Status read_record(JsonPullReader& reader, const RecordShape& shape,
                          const FieldReader& read_field);

// Value rules. Text: a JSON string only. Boolean: true or false only.
// Number: any JSON number; an integer is converted to the nearest double.
orvel::Status read_text(JsonPullReader& reader, std::string& out);
orvel::Status read_boolean(JsonPullReader& reader, bool& out);
orvel::Status read_number(JsonPullReader& reader, double& out);

}  // namespace tovlen
