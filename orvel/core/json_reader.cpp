/*
 * Tokenises JSON for a pull reader, one token per read. lex chooses what may come next from
 * state_, while open_ holds the opening brackets still open. The current token lives in token_, so
 * peek and a following next see the same one. A syntax fault is kept in failure_ and returned by
 * every later read. A number too large for a double is reported only when peeked or taken, so
 * skip_value can step over it. Strings are decoded into the token, integers that fit stay
 * integers, and `#N` names a byte block from the options.
 */
#include "orvel/json_reader.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace orvel::json {

namespace {

// The wording of the syntax errors, kept from the reader the configuration
// documents were first read with, so that their messages stay as they were.
constexpr const char* kEmpty = "The document is empty.";
constexpr const char* kInvalidValue = "Invalid value.";
constexpr const char* kMissName = "Missing a name for object member.";
constexpr const char* kMissColon = "Missing a colon after a name of object member.";
constexpr const char* kMissCommaOrBrace = "Missing a comma or '}' after an object member.";
constexpr const char* kMissCommaOrBracket = "Missing a comma or ']' after an array element.";
constexpr const char* kBadHex = "Incorrect hex digit after \\u escape in string.";
constexpr const char* kBadSurrogate = "The surrogate pair in string is invalid.";
constexpr const char* kBadEscape = "Invalid escape character in string.";
constexpr const char* kMissQuote = "Missing a closing quotation mark in string.";
constexpr const char* kBadEncoding = "Invalid encoding in string.";
constexpr const char* kTooBig = "Number too big to be stored in double.";
constexpr const char* kMissFraction = "Miss fraction part in number.";
constexpr const char* kMissExponent = "Miss exponent in number.";

// Only the four white-space characters JSON allows; a vertical tab or form feed outside a string
// is an invalid value.
bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The nearest double to a JSON number's text (correctly rounded), in the C
// locale whatever the process's locale is; none when the value is too large
// for a double. An exponent beyond range is fine when the value is not
// (0e400, or many digits before a large negative exponent).
bool nearest_double(std::string_view text, double& out) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod_l needs a terminated string; copying just the number keeps it from reading on into the
  // text that follows.
  const std::string terminated(text);
  errno = 0;
  out = strtod_l(terminated.c_str(), nullptr, c_locale);
  // For example "1e400" sets ERANGE and gives infinity, so false, while "1e-400" sets ERANGE but
  // gives zero, so true.
  return !(errno == ERANGE && std::isinf(out));  // an underflow gives zero or a subnormal
}

// Callers pass at most U+10FFFF and never a lone surrogate; for example U+00E9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

// Gives the length of the well-formed UTF-8 sequence starting at `at`, or 0. The narrowed
// second-byte range turns away overlong forms (E0 below A0, F0 below 90), surrogates (ED above 9F)
// and anything past U+10FFFF (F4 above 8F). For example E2 82 AC gives 3 and ED A0 80 gives 0.
// `at` must lie inside the text.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as no sequence.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

namespace {

// Takes exactly four hex digits of either case; for example "00e9" gives 0xE9. It fails when fewer
// than four bytes remain.
bool read_hex4(std::string_view text, std::size_t at, std::uint32_t& out) {
  if (at + 4 > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = text[at + i];
    out <<= 4;
    if (is_digit(c)) {
      out |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      out |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      out |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

Reader::Reader(std::string_view text, ReadOptions options) : text_(text), options_(options) {}

Error Reader::error_at(std::string message, std::size_t offset) const {
  if (!options_.positions) return Error{std::move(message)};
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{std::move(message) + " at line " + std::to_string(line) + " column " +
               std::to_string(offset - line_start + 1)};
}

// Setting failed_ makes the fault sticky: advance returns failure_ to every later read without
// lexing again.
Status Reader::fail(std::string message, std::size_t offset) {
  failed_ = true;
  failure_ = error_at(std::move(message), offset);
  return failure_;
}

void Reader::skip_white_space() {
  while (at_ < text_.size() && is_white_space(text_[at_])) ++at_;
}

// Unlike peek, this clears peeked_, so the following read lexes a fresh token; last_consumed_
// records where the taken token ended.
Result<const Token*> Reader::next() {
  auto token = advance(true);
  if (token) {
    peeked_ = false;
    consumed_ = true;
    last_consumed_ = token.value()->last_byte;
  }
  return token;
}

Result<const Token*> Reader::peek() { return advance(true); }

// A token is lexed only when none is already peeked. too_big_ belongs to that one token, so it is
// cleared before lexing. It does not set failed_, but the token stays peeked, so peek and next
// keep reporting it until skip_value consumes it.
Result<const Token*> Reader::advance(bool check_numbers) {
  if (!peeked_) {
    if (failed_) return failure_;
    too_big_ = false;
    if (auto lexed = lex(token_); !lexed) return lexed.error();
    peeked_ = true;
  }
  if (check_numbers && too_big_) return error_at(kTooBig, token_.first_byte);
  return &token_;
}

// The next token must begin a value. A scalar ends the loop after one token. A container is
// followed until its own closing bracket brings levels back to zero, so nested containers are
// skipped whole.
Status Reader::skip_value() {
  std::size_t levels = 0;
  do {
    auto token = advance(false);
    if (!token) return token.error();
    peeked_ = false;
    consumed_ = true;
    last_consumed_ = token.value()->last_byte;
    switch (token.value()->kind) {
      case TokenKind::ObjectStart:
      case TokenKind::ArrayStart: ++levels; break;
      case TokenKind::ObjectEnd:
      case TokenKind::ArrayEnd: --levels; break;
      default: break;
    }
  } while (levels > 0);
  return {};
}

// When a value has just been read inside an array, the text is checked directly so that "[1, ]"
// gives "trailing comma" at the ']'. Any other content, as in "[1, 2]" or "[1 2]", gives "trailing
// characters" at the '2'. In other states the next token must simply be ']'.
Status Reader::expect_array_end() {
  if (!peeked_ && !failed_ && state_ == State::AfterValue && !open_.empty() && open_.back() == '[') {
    skip_white_space();
    if (at_ < text_.size() && text_[at_] == ',') {
      std::size_t behind = at_ + 1;
      while (behind < text_.size() && is_white_space(text_[behind])) ++behind;
      if (behind < text_.size() && text_[behind] == ']') return error_at("trailing comma", behind);
      if (behind < text_.size()) return error_at("trailing characters", behind);
    } else if (at_ < text_.size() && text_[at_] != ']') {
      return error_at("trailing characters", at_);
    }
  }
  auto token = next();
  if (!token) return token.error();
  if (token.value()->kind != TokenKind::ArrayEnd) {
    return error_at("trailing characters", token.value()->first_byte);
  }
  return {};
}

Status Reader::expect_document_end() {
  // The check starts at the peeked token, at the position after a completed document, or where the
  // last read ended. Only white space may follow.
  std::size_t at = peeked_ ? token_.first_byte : (state_ == State::Done ? at_ : end_of_read());
  while (at < text_.size() && is_white_space(text_[at])) ++at;
  if (at < text_.size()) return error_at("trailing characters", at);
  return {};
}

// The block is moved out of the options, so a second take of the same index gets what the move
// left behind.
Result<ByteBlock> Reader::take_block(const Token& token) {
  if (token.kind != TokenKind::Bytes || token.block >= options_.blocks.size()) {
    return error_at("no such byte block", token.first_byte);
  }
  return std::move(options_.blocks[token.block]);
}

// A token that is no byte block, or whose index is out of range, gets an empty block instead of an
// error.
const ByteBlock& Reader::block(const Token& token) const {
  static const ByteBlock none;
  return token.kind == TokenKind::Bytes && token.block < options_.blocks.size()
             ? options_.blocks[token.block]
             : none;
}

// state_ decides what the next token may be. Start rejects a leading closing bracket, and both
// Start and Value reject the end of text. A text of white space alone gives kEmpty.
Status Reader::lex(Token& token) {
  skip_white_space();
  const bool at_end = at_ == text_.size();
  const char c = at_end ? '\0' : text_[at_];
  switch (state_) {
    case State::Start:
      if (at_end) return fail(kEmpty, at_);
      if (c == '}' || c == ']') return fail(kInvalidValue, at_);
      return lex_value(token);
    case State::Value:
      if (at_end) return fail(kInvalidValue, at_);
      return lex_value(token);
    case State::ArrayFirst:
      if (c == ']' && !at_end) {
        close(token, TokenKind::ArrayEnd);
        return {};
      }
      if (at_end) return fail(kInvalidValue, at_);
      return lex_value(token);
    case State::ArrayComma:
      // "[1,]" and "{"a":1,}" are refused here, where the closing bracket follows a comma.
      if (c == ']' && !at_end) return fail("trailing comma", at_);
      if (at_end) return fail(kInvalidValue, at_);
      return lex_value(token);
    case State::ObjectFirst:
      if (c == '}' && !at_end) {
        close(token, TokenKind::ObjectEnd);
        return {};
      }
      if (at_end || c != '"') return fail(kMissName, at_);
      return lex_string(token, TokenKind::Key);
    case State::ObjectComma:
      if (c == '}' && !at_end) return fail("trailing comma", at_);
      if (at_end || c != '"') return fail(kMissName, at_);
      return lex_string(token, TokenKind::Key);
    case State::Colon:
      if (at_end || c != ':') return fail(kMissColon, at_);
      // The colon is consumed here and the value lexed in the same call, so a key is one token and
      // its value the next.
      ++at_;
      skip_white_space();
      if (at_ == text_.size()) return fail(kInvalidValue, at_);
      return lex_value(token);
    case State::AfterValue: {
      // open_ is never empty here, because after_value moves to Done once the last container
      // closes.
      const bool in_array = open_.back() == '[';
      if (!at_end && c == ',') {
        ++at_;
        state_ = in_array ? State::ArrayComma : State::ObjectComma;
        // The comma is consumed and lex runs again in the comma state, so commas never come out as
        // tokens.
        return lex(token);
      }
      if (!at_end && c == (in_array ? ']' : '}')) {
        close(token, in_array ? TokenKind::ArrayEnd : TokenKind::ObjectEnd);
        return {};
      }
      return fail(in_array ? kMissCommaOrBracket : kMissCommaOrBrace, at_);
    }
    case State::Done: break;
  }
  // Once the document is complete, any further read fails at the place where reading ended.
  return fail("read past the end of the value", end_of_read());
}

Status Reader::open(Token& token, TokenKind kind, char bracket) {
  // A document can hold at most nesting_budget open containers; the next opener fails once the
  // stack has reached it.
  if (open_.size() == options_.nesting_budget) return fail("recursion limit exceeded", at_);
  open_.push_back(bracket);
  token.kind = kind;
  token.first_byte = token.last_byte = at_;
  ++at_;
  state_ = bracket == '[' ? State::ArrayFirst : State::ObjectFirst;
  return {};
}

void Reader::close(Token& token, TokenKind kind) {
  open_.pop_back();
  token.kind = kind;
  token.first_byte = token.last_byte = at_;
  ++at_;
  after_value();
}

void Reader::after_value() { state_ = open_.empty() ? State::Done : State::AfterValue; }

Status Reader::lex_value(Token& token) {
  const char c = text_[at_];
  if (c == '{') return open(token, TokenKind::ObjectStart, '{');
  if (c == '[') return open(token, TokenKind::ArrayStart, '[');
  if (c == '"') return lex_string(token, TokenKind::String);
  if (c == '-' || is_digit(c)) return lex_number(token);
  // '#' is recognised only when blocks were given; without them "#0" is an invalid value.
  if (c == '#' && !options_.blocks.empty()) return lex_block(token);
  for (const auto& [word, kind, value] :
       {std::tuple{std::string_view("null"), TokenKind::Null, false},
        std::tuple{std::string_view("true"), TokenKind::Boolean, true},
        std::tuple{std::string_view("false"), TokenKind::Boolean, false}}) {
    // Literals match as a prefix, so "[nullx]" reads null and then fails on 'x' with
    // kMissCommaOrBracket.
    if (text_.substr(at_, word.size()) == word) {
      token.kind = kind;
      token.boolean = value;
      token.first_byte = at_;
      at_ += word.size();
      token.last_byte = at_ - 1;
      after_value();
      return {};
    }
  }
  return fail(kInvalidValue, at_);
}

// A block reference is '#' and a decimal index with no leading zero that names an existing block.
// With three blocks, "#2" is accepted, while "#", "#01" and "#3" are invalid values.
Status Reader::lex_block(Token& token) {
  const std::size_t start = at_;
  std::size_t end = at_ + 1;
  while (end < text_.size() && is_digit(text_[end])) ++end;
  std::size_t index = 0;
  // More than one digit starting with '0'; "#0" alone is allowed.
  const bool leading_zero = end - start > 2 && text_[start + 1] == '0';
  if (end == start + 1 || leading_zero ||
      std::from_chars(text_.data() + start + 1, text_.data() + end, index).ec != std::errc() ||
      index >= options_.blocks.size()) {
    return fail(kInvalidValue, start);
  }
  token.kind = TokenKind::Bytes;
  token.block = index;
  token.first_byte = start;
  token.last_byte = end - 1;
  at_ = end;
  after_value();
  return {};
}

// Reads the JSON grammar: an optional minus, a single 0 or digits starting 1 to 9, then an
// optional fraction and exponent. "1." fails with kMissFraction just past the dot, and "-" is an
// invalid value.
Status Reader::lex_number(Token& token) {
  const std::size_t start = at_;
  std::size_t i = at_;
  if (text_[i] == '-') ++i;
  if (i == text_.size() || !is_digit(text_[i])) return fail(kInvalidValue, start);
  // Only the single zero is taken, so "012" reads 0 and the '1' is then refused as what follows a
  // value.
  if (text_[i] == '0') {
    ++i;
  } else {
    while (i < text_.size() && is_digit(text_[i])) ++i;
  }
  bool integral = true;
  if (i < text_.size() && text_[i] == '.') {
    integral = false;
    ++i;
    if (i == text_.size() || !is_digit(text_[i])) return fail(kMissFraction, i);
    while (i < text_.size() && is_digit(text_[i])) ++i;
  }
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    integral = false;
    ++i;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (i == text_.size() || !is_digit(text_[i])) return fail(kMissExponent, i);
    while (i < text_.size() && is_digit(text_[i])) ++i;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + i;
  token.first_byte = start;
  token.last_byte = i - 1;
  // Position and state move on before the value is classed, so a too-big number still leaves the
  // reader past it.
  at_ = i;
  after_value();
  // An integer that fits in 64 bits (signed with a minus sign, unsigned
  // without) stays an integer; every other number becomes the nearest double.
  if (integral) {
    // "-0" becomes a signed 0. "18446744073709551616" does not fit unsigned and
    // "-9223372036854775809" does not fit signed, so both fall through to Float.
    if (*first == '-') {
      if (std::from_chars(first, last, token.signed_integer).ec == std::errc()) {
        token.kind = TokenKind::SignedInteger;
        return {};
      }
    } else if (std::from_chars(first, last, token.unsigned_integer).ec == std::errc()) {
      token.kind = TokenKind::UnsignedInteger;
      return {};
    }
  }
  token.kind = TokenKind::Float;
  // An overflow only sets too_big_; advance turns it into kTooBig when the token is peeked or
  // taken.
  too_big_ = !nearest_double(std::string_view(first, static_cast<std::size_t>(last - first)),
                             token.floating);
  return {};
}

// Decodes the string into token.text. A raw control character is refused with kBadEscape, bytes of
// 0x80 and above must form valid UTF-8, and escapes are decoded.
Status Reader::lex_string(Token& token, TokenKind kind) {
  const std::size_t start = at_;
  std::string& out = token.text;
  out.clear();
  std::size_t i = at_ + 1;
  for (;;) {
    // Plain characters go over in runs.
    std::size_t run = i;
    while (run < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[run]);
      // Bytes of 0x80 and above end the run so that each sequence is checked by utf8_sequence
      // before it is copied.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.data() + i, run - i);
    i = run;
    if (i == text_.size()) return fail(kMissQuote, i);
    const auto c = static_cast<unsigned char>(text_[i]);
    if (c == '"') break;
    if (c < 0x20) return fail(kBadEscape, i);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(text_, i);
      if (length == 0) return fail(kBadEncoding, i);
      out.append(text_.data() + i, length);
      i += length;
      continue;
    }
    // An escape.
    const std::size_t escape = i;
    // A backslash as the last byte leaves the string unclosed.
    if (i + 1 == text_.size()) return fail(kMissQuote, i + 1);
    const char kind_of_escape = text_[i + 1];
    i += 2;
    switch (kind_of_escape) {
      case '"': out.push_back('"'); continue;
      case '\\': out.push_back('\\'); continue;
      case '/': out.push_back('/'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'u': break;
      default: return fail(kBadEscape, escape);
    }
    std::uint32_t code = 0;
    if (!read_hex4(text_, i, code)) return fail(kBadHex, escape);
    i += 4;
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (i + 1 < text_.size() && text_[i] == '\\' && text_[i + 1] == 'u' &&
          read_hex4(text_, i + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
        i += 6;
        append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
      if (!options_.lone_surrogates_as_replacement) return fail(kBadSurrogate, escape);
      // A high surrogate without a low one becomes U+FFFD; an escape that follows it is decoded on
      // its own.
      code = 0xFFFD;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      if (!options_.lone_surrogates_as_replacement) return fail(kBadSurrogate, escape);
      code = 0xFFFD;
    }
    append_utf8(out, code);
  }
  token.kind = kind;
  token.first_byte = start;
  // last_byte is the closing quote, and reading resumes just after it.
  token.last_byte = i;
  at_ = i + 1;
  // A key moves to Colon, so the next lex expects ':' and then the member's value.
  if (kind == TokenKind::Key) {
    state_ = State::Colon;
  } else {
    after_value();
  }
  return {};
}

}  // namespace orvel::json
