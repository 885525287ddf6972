// A pull reader over one JSON document for the strict record readers: it
// hands out the document's tokens one at a time in text order (an object's
// keys included, repeated ones too, and integers apart from floating-point
// numbers), keeps the nesting budget, knows where reading stopped and forms
// the errors, each ending in " at line L column C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/result.h"

namespace tovlen {

enum class JsonTokenKind {
  kNull,
  kBoolean,
  kSignedInteger,
  kUnsignedInteger,
  kFloat,
  kString,
  kKey,
  kObjectStart,
  kObjectEnd,
  kArrayStart,
  kArrayEnd,
};

struct JsonToken {
  JsonTokenKind kind = JsonTokenKind::kNull;
  bool boolean = false;
  std::int64_t signed_integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0.0;
  // Decoded content of a string or a key.
  std::string text;
  // Byte offset of the token's last byte in the document.
  std::size_t last_byte = 0;
};

class JsonPullReader {
 public:
  // Objects and arrays open at most this deep in one document.
  static constexpr std::size_t kNestingBudget = 128;

  // Runs RapidJSON's iterative (non-recursive) parser over the text up to the
  // end of its first value, keeping the tokens it meets and, when it fails,
  // where and why. The record readers then pull the tokens in text order and
  // meet a syntax error exactly where a streaming reader would. (The Debian
  // RapidJSON has no resumable pull interface, so the tokens are kept.)
  // `text` must outlive the reader.
  explicit JsonPullReader(std::string_view text);

  // The next token, or the syntax or nesting error met in its place.
  orvel::Result<const JsonToken*> next();
  // The same without consuming it.
  orvel::Result<const JsonToken*> peek() const;
  // Passes over one whole value, checking only that it is well-formed.
  orvel::Status skip_value();
  // After the last value an array form takes: the array must close here.
  // Another value is "trailing characters", a comma before the bracket a
  // "trailing comma".
  orvel::Status expect_array_end();
  // After the document's value: only white space may follow.
  orvel::Status expect_document_end() const;

  // Errors at the point where reading stopped (the last byte read).
  orvel::Error missing_field(std::string_view key) const;
  orvel::Error duplicate_field(std::string_view key) const;
  orvel::Error invalid_type(const JsonToken& found, std::string_view expected) const;
  orvel::Error invalid_length(std::size_t count, std::string_view expected) const;

 private:
  struct Failure {
    std::string message;
    std::size_t offset = 0;
  };

  orvel::Error error_at(std::string message, std::size_t offset) const;
  orvel::Error pending_failure() const;
  std::size_t last_byte_read() const;
  std::size_t after_last_token() const;
  std::size_t skip_white_space(std::size_t offset) const;

  std::string_view text_;
  std::vector<JsonToken> tokens_;
  std::optional<Failure> failure_;
  std::size_t cursor_ = 0;
};

}  // namespace tovlen
