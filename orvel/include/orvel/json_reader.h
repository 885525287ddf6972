// A streaming pull reader over one JSON text, for strict record readers: it
// hands out the text's tokens one at a time in text order (an object's keys
// included, repeated ones too, and integers apart from floating-point
// numbers), keeps the nesting budget, knows where reading stopped and forms
// the errors. It holds one token at a time, never a tree or a token list, so
// a value of any size costs only what its reader keeps of it.
//
// Page calls may carry long byte arrays beside their JSON text: a bare `#N`
// where a value stands (something JSON never has outside a string) is byte
// block N of the call, and reads as a Bytes token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/result.h"

namespace orvel::json {

enum class TokenKind {
  Null,
  Boolean,
  SignedInteger,
  UnsignedInteger,
  Float,
  String,
  Key,
  ObjectStart,
  ObjectEnd,
  ArrayStart,
  ArrayEnd,
  Bytes,  // an out-of-band byte block; `block` is its number
};

struct Token {
  TokenKind kind = TokenKind::Null;
  bool boolean = false;
  std::int64_t signed_integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0.0;
  // Decoded content of a string or a key.
  std::string text;
  std::size_t block = 0;
  // Byte offsets of the token's first and last byte in the text.
  std::size_t first_byte = 0;
  std::size_t last_byte = 0;
};

using ByteBlock = std::vector<std::uint8_t>;

struct ReadOptions {
  // Text that a page wrote: a lone UTF-16 surrogate escape reads as U+FFFD,
  // as the web view itself reads such text. Otherwise it is refused, since
  // the text it sits in could reach no page.
  bool lone_surrogates_as_replacement = false;
  // Errors end in " at line L column C"; without, they are the bare message.
  bool positions = true;
  // How deep objects and arrays may nest in the whole text.
  std::size_t nesting_budget = 128;
  // The blocks that `#N` may name; each can be taken once.
  std::span<ByteBlock> blocks;
};

// The length of the well-formed UTF-8 sequence at `at` of `text`, or 0: no
// over-long forms, no encoded surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(std::string_view text, std::size_t at);

class Reader {
 public:
  // `text` (and the blocks) must outlive the reader.
  explicit Reader(std::string_view text, ReadOptions options = {});

  // The next token, or the error met in its place. A number whose value is
  // too large for a double is an error here; skip_value passes over it.
  Result<const Token*> next();
  // The same without consuming it.
  Result<const Token*> peek();
  // Passes over one whole value, checking only that it is well-formed.
  Status skip_value();
  // After the last value an array form takes: the array must close here.
  // Another value is "trailing characters", a comma before the bracket a
  // "trailing comma".
  Status expect_array_end();
  // After the text's value: only white space may follow.
  Status expect_document_end();

  // Block `token.block` of a Bytes token, moved out of the call: a call's
  // arguments are read once.
  Result<ByteBlock> take_block(const Token& token);
  // The same block, only looked at.
  const ByteBlock& block(const Token& token) const;

  // An error with `message` at `offset`, and at the last byte read.
  Error error_at(std::string message, std::size_t offset) const;
  Error error_here(std::string message) const { return error_at(std::move(message), last_byte_read()); }
  std::size_t last_byte_read() const { return consumed_ ? last_consumed_ : 0; }
  // The offset just behind the last byte read.
  std::size_t end_of_read() const { return consumed_ ? last_consumed_ + 1 : 0; }

 private:
  enum class State { Start, Value, ArrayFirst, ArrayComma, ObjectFirst, ObjectComma, Colon, AfterValue, Done };

  Result<const Token*> advance(bool check_numbers);
  Status lex(Token& token);
  Status lex_value(Token& token);
  Status lex_string(Token& token, TokenKind kind);
  Status lex_number(Token& token);
  Status lex_block(Token& token);
  Status open(Token& token, TokenKind kind, char bracket);
  void close(Token& token, TokenKind kind);
  void after_value();
  void skip_white_space();
  Status fail(std::string message, std::size_t offset);

  std::string_view text_;
  ReadOptions options_;
  std::size_t at_ = 0;
  State state_ = State::Start;
  std::vector<char> open_;  // '{' or '[' for each level
  Token token_;
  bool peeked_ = false;
  bool too_big_ = false;  // the peeked number does not fit a double
  bool consumed_ = false;
  std::size_t last_consumed_ = 0;
  // Once reading fails, every later step meets the same error.
  bool failed_ = false;
  Error failure_;
};

}  // namespace orvel::json
