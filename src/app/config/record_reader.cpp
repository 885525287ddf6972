/*
 * Strict record reading on top of JsonPullReader. read_record takes the opening token and sends an
 * object to the key loop and an array to the positional loop. Each loop calls the caller's field
 * reader with a field number that indexes the shape's keys. The scalar readers pull one token and
 * check its kind, so a field reader leaves the pull reader just behind its value. Both loops stop
 * at the first error, which carries the reader's position.
 */
#include "app/config/record_reader.h"

#include <vector>

namespace tovlen {

namespace {

orvel::Status read_object_form(JsonPullReader& reader, const RecordShape& shape,
                               const FieldReader& read_field) {
  // One flag per key. A key seen twice is refused at its second occurrence, before its value is
  // read, and after the closing brace the first unfilled key in key order is reported missing.
  std::vector<bool> filled(shape.keys.size(), false);
  for (;;) {
    auto key = read_object_key(reader, shape.keys);
    if (!key) return key.error();
    if (key.value().end) break;
    const std::size_t field = key.value().field;
    // index_of_key gives keys.size() for unknown text, and such a member's value is passed over
    // whole, so unknown keys may repeat without error.
    if (field >= shape.keys.size()) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    if (filled[field]) return reader.duplicate_field(shape.keys[field]);
    if (auto read = read_field(field); !read) return read;
    filled[field] = true;
  }
  for (std::size_t field = 0; field < shape.keys.size(); ++field) {
    if (!filled[field]) return reader.missing_field(shape.keys[field]);
  }
  return {};
}

orvel::Status read_array_form(JsonPullReader& reader, const RecordShape& shape,
                              const FieldReader& read_field) {
  for (std::size_t field = 0; field < shape.keys.size(); ++field) {
    auto upcoming = reader.peek();
    if (!upcoming) return upcoming.error();
    // A bracket before all values are read is a length error counting the values seen. For
    // example, two values for a three-key shape give invalid_length(2, "struct WexoConfig with 3
    // elements").
    if (upcoming.value()->kind == JsonTokenKind::kArrayEnd) {
      (void)reader.next();
      return reader.invalid_length(field, shape.array_expectation);
    }
    if (auto read = read_field(field); !read) return read;
  }
  return reader.expect_array_end();
}

// The next value when it is of a kind that `accepts`; otherwise the
// wrong-type error carrying `expected`.
template <class Accepts>
orvel::Result<const JsonToken*> next_value(JsonPullReader& reader, Accepts accepts,
                                           std::string_view expected) {
  auto token = reader.next();
  if (token && !accepts(token.value()->kind)) return reader.invalid_type(*token.value(), expected);
  return token;
}

}  // namespace

// Linear search that returns keys.size() when nothing matches, which callers treat as an unknown
// key.
std::size_t index_of_key(std::span<const std::string_view> keys, std::string_view key) {
  for (std::size_t index = 0; index < keys.size(); ++index) {
    if (keys[index].size() == key.size() && keys[index] == key) return index;
  }
  return keys.size();
}

orvel::Result<ObjectKey> read_object_key(JsonPullReader& reader,
                                         std::span<const std::string_view> keys) {
  auto token = reader.next();
  if (!token) return token.error();
  if (token.value()->kind == JsonTokenKind::kObjectEnd) return ObjectKey{true, 0};
  return ObjectKey{false, index_of_key(keys, token.value()->text)};
}

orvel::Status read_record(JsonPullReader& reader, const RecordShape& shape,
                          const FieldReader& read_field) {
  auto opening = reader.next();
  if (!opening) return opening.error();
  switch (opening.value()->kind) {
    case JsonTokenKind::kObjectStart: return read_object_form(reader, shape, read_field);
    case JsonTokenKind::kArrayStart: return read_array_form(reader, shape, read_field);
    default: break;
  }
  // A value of any other kind is refused with the shape's short name, such as "struct
  // WindowConfig", not the array-length wording.
  std::string expectation;
  shape.describe(expectation);
  return reader.invalid_type(*opening.value(), expectation);
}

orvel::Status read_text(JsonPullReader& reader, std::string& out) {
  auto token = next_value(
      reader, [](JsonTokenKind kind) { return kind == JsonTokenKind::kString; }, "a string");
  if (!token) return token.error();
  out = token.value()->text;
  return {};
}

orvel::Status read_boolean(JsonPullReader& reader, bool& out) {
  auto token = next_value(
      reader, [](JsonTokenKind kind) { return kind == JsonTokenKind::kBoolean; }, "a boolean");
  if (!token) return token.error();
  out = token.value()->boolean;
  return {};
}

// Integers of either sign are converted to double, so a 64-bit integer beyond double's exact range
// is rounded in that conversion.
orvel::Status read_number(JsonPullReader& reader, double& out) {
  auto token = next_value(
      reader,
      [](JsonTokenKind kind) {
        return kind == JsonTokenKind::kSignedInteger || kind == JsonTokenKind::kUnsignedInteger ||
               kind == JsonTokenKind::kFloat;
      },
      "f64");
  if (!token) return token.error();
  const JsonToken& number = *token.value();
  switch (number.kind) {
    case JsonTokenKind::kSignedInteger: out = static_cast<double>(number.signed_integer); break;
    case JsonTokenKind::kUnsignedInteger: out = static_cast<double>(number.unsigned_integer); break;
    default: out = number.floating; break;
  }
  return {};
}

}  // namespace tovlen
