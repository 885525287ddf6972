/*
 * Reads one configuration record from a pull reader, in either its object form or its array form,
 * and hands each field's value to a caller-supplied FieldReader by its declaration number.
 * read_record picks the form from the opening token. The object form numbers keys through
 * read_object_key and index_of_key, skips the values of unknown keys, and tracks which fields were
 * filled; the array form calls the field reader in order and then requires the closing bracket.
 * Errors take their wording from value_reasons, and the first one ends the read. The text, boolean
 * and number rules share next_value, which refuses a token of the wrong kind.
 */
#include "util/json/record_reader.h"

#include <vector>

#include "util/json/value_reasons.h"

namespace tovlen {

namespace {

orvel::Status read_object_form(JsonPullReader& reader, const RecordShape& shape,
                               const FieldReader& read_field) {
  std::vector<bool> filled(shape.keys.size(), false);
  for (;;) {
    auto key = read_object_key(reader, shape.keys);
    if (!key) return key.error();
    if (key.value().end) break;
    const std::size_t field = key.value().field;
    // A field equal to keys.size() is index_of_key's marker for an unknown key. Its whole value,
    // however deeply nested, is skipped, and repeats of an unknown key are never tracked.
    if (field >= shape.keys.size()) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    if (filled[field]) return duplicate_field_error(reader, shape.keys[field]);
    if (auto read = read_field(field); !read) return read;
    filled[field] = true;
  }
  // Missing keys are only looked for after the closing brace, in declaration order. For example,
  // {"macos":"m"} read as PlatformSpecific reports `linux`, the first absent key.
  for (std::size_t field = 0; field < shape.keys.size(); ++field) {
    if (!filled[field]) return missing_field_error(reader, shape.keys[field]);
  }
  return {};
}

orvel::Status read_array_form(JsonPullReader& reader, const RecordShape& shape,
                              const FieldReader& read_field) {
  // Each step peeks first, so a short array is caught before the field reader runs. For example,
  // ["m","l"] for a three-field record reaches field 2, sees ']', consumes it and reports invalid
  // length 2.
  for (std::size_t field = 0; field < shape.keys.size(); ++field) {
    auto upcoming = reader.peek();
    if (!upcoming) return upcoming.error();
    if (upcoming.value()->kind == JsonTokenKind::ArrayEnd) {
      (void)reader.next();
      return invalid_length_error(reader, field, shape.array_expectation);
    }
    if (auto read = read_field(field); !read) return read;
  }
  // A longer array is not a length error: it fails here, at the first extra value.
  return reader.expect_array_end();
}

// The next value when it is of a kind that `accepts`; otherwise the
// wrong-type error carrying `expected`.
template <class Accepts>
orvel::Result<const JsonToken*> next_value(JsonPullReader& reader, Accepts accepts,
                                           std::string_view expected) {
  auto token = reader.next();
  // If next() itself fails, its error passes through unchanged. Only a token that was read but has
  // a refused kind gets the wrong-type error.
  if (token && !accepts(token.value()->kind)) return invalid_type_error(reader, *token.value(), expected);
  return token;
}

}  // namespace

orvel::Error missing_field_error(const JsonPullReader& reader, std::string_view key) {
  return reader.error_here(missing_field(key));
}

orvel::Error duplicate_field_error(const JsonPullReader& reader, std::string_view key) {
  return reader.error_here(duplicate_field(key));
}

orvel::Error invalid_type_error(const JsonPullReader& reader, const JsonToken& found,
                                std::string_view expected) {
  return reader.error_at(invalid_type(found, expected), found.last_byte);
}

orvel::Error invalid_length_error(const JsonPullReader& reader, std::size_t count,
                                  std::string_view expected) {
  return reader.error_here(invalid_length(count, expected));
}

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
  // On ObjectEnd the field number is 0 and has no meaning, so callers must test `end` first. Any
  // other token is taken as a key, and its text is looked up.
  if (token.value()->kind == JsonTokenKind::ObjectEnd) return ObjectKey{true, 0};
  return ObjectKey{false, index_of_key(keys, token.value()->text)};
}

orvel::Status read_record(JsonPullReader& reader, const RecordShape& shape,
                          const FieldReader& read_field) {
  auto opening = reader.next();
  if (!opening) return opening.error();
  // Only an object or an array can start a record. Anything else, null included, gets the
  // wrong-type error, whose expectation shape.describe writes, e.g. "struct WexoConfig".
  switch (opening.value()->kind) {
    case JsonTokenKind::ObjectStart: return read_object_form(reader, shape, read_field);
    case JsonTokenKind::ArrayStart: return read_array_form(reader, shape, read_field);
    default: break;
  }
  std::string expectation;
  shape.describe(expectation);
  return invalid_type_error(reader, *opening.value(), expectation);
}

orvel::Status read_text(JsonPullReader& reader, std::string& out) {
  auto token = next_value(
      reader, [](JsonTokenKind kind) { return kind == JsonTokenKind::String; }, "a string");
  if (!token) return token.error();
  out = token.value()->text;
  return {};
}

orvel::Status read_boolean(JsonPullReader& reader, bool& out) {
  auto token = next_value(
      reader, [](JsonTokenKind kind) { return kind == JsonTokenKind::Boolean; }, "a boolean");
  if (!token) return token.error();
  out = token.value()->boolean;
  return {};
}

orvel::Status read_number(JsonPullReader& reader, double& out) {
  auto token = next_value(
      reader,
      [](JsonTokenKind kind) {
        // All three JSON number kinds are accepted. The wrong-type expectation for this rule reads
        // "f64".
        return kind == JsonTokenKind::SignedInteger || kind == JsonTokenKind::UnsignedInteger ||
               kind == JsonTokenKind::Float;
      },
      "f64");
  if (!token) return token.error();
  const JsonToken& number = *token.value();
  switch (number.kind) {
    // Integers of large magnitude may lose precision in this conversion.
    case JsonTokenKind::SignedInteger: out = static_cast<double>(number.signed_integer); break;
    case JsonTokenKind::UnsignedInteger: out = static_cast<double>(number.unsigned_integer); break;
    default: out = number.floating; break;
  }
  return {};
}

}  // namespace tovlen
