#include "app/config/json_pull_reader.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/invoke/argument_reasons.h"

namespace tovlen {

namespace {

// Encoding validation so that a string is never handed on with broken UTF-8;
// the iterative parser so that deep nesting cannot exhaust the stack; the
// parse ends with the first value, since what follows it is judged here.
// Numbers come as their text and are converted here, exactly: the library's
// own full-precision path reads far outside its tables on a long significand
// after many zeros, and its default path is not always the nearest double.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseStopWhenDoneFlag |
                                 rapidjson::kParseNumbersAsStringsFlag;

// The nearest double to a JSON number's text (correctly rounded, ties to
// even), in the C locale whatever the process's locale is; none when it is
// too large for a double.
std::optional<double> nearest_double(std::string_view text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string terminated(text);
  errno = 0;
  const double value = strtod_l(terminated.c_str(), nullptr, c_locale);
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;  // an underflow gives the nearest subnormal or zero
}

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Keeps every token that RapidJSON's parser reports, with the offset of its
// last byte, and refuses to open more levels than the nesting budget.
class TokenRecorder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TokenRecorder> {
 public:
  TokenRecorder(const rapidjson::MemoryStream& stream, std::vector<JsonToken>& tokens)
      : stream_(stream), tokens_(tokens) {}

  bool Null() {
    add_value(JsonTokenKind::kNull);
    return true;
  }
  bool Bool(bool value) {
    add_value(JsonTokenKind::kBoolean).boolean = value;
    return true;
  }
  // An integer that fits in 64 bits (signed with a minus sign, unsigned
  // without) stays an integer; every other number becomes the nearest double.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view number(text, length);
    const char* end = text + length;
    if (number.find_first_of(".eE") == std::string_view::npos) {
      if (number.front() == '-') {
        std::int64_t value = 0;
        if (std::from_chars(text, end, value).ec == std::errc()) {
          add_value(JsonTokenKind::kSignedInteger).signed_integer = value;
          return true;
        }
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(text, end, value).ec == std::errc()) {
          add_value(JsonTokenKind::kUnsignedInteger).unsigned_integer = value;
          return true;
        }
      }
    }
    const auto value = nearest_double(number);
    if (!value) {
      number_too_big_at_ = stream_.Tell() - length;
      return false;
    }
    add_value(JsonTokenKind::kFloat).floating = *value;
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    add_value(JsonTokenKind::kString).text.assign(text, length);
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    add_value(JsonTokenKind::kKey).text.assign(text, length);
    return true;
  }
  bool StartObject() { return open(JsonTokenKind::kObjectStart); }
  bool EndObject(rapidjson::SizeType) { return close(JsonTokenKind::kObjectEnd); }
  bool StartArray() { return open(JsonTokenKind::kArrayStart); }
  bool EndArray(rapidjson::SizeType) { return close(JsonTokenKind::kArrayEnd); }

  // Where the nesting budget ran out, if it did.
  std::optional<std::size_t> nesting_exceeded_at() const { return nesting_exceeded_at_; }
  // Where a number too large for a double began, if one did.
  std::optional<std::size_t> number_too_big_at() const { return number_too_big_at_; }

 private:
  // Scalars and keys are reported once they have been consumed.
  JsonToken& add_value(JsonTokenKind kind) {
    JsonToken& token = tokens_.emplace_back();
    token.kind = kind;
    token.last_byte = stream_.Tell() - 1;
    return token;
  }
  // Brackets are reported while the stream still stands on them.
  void add_bracket(JsonTokenKind kind) {
    JsonToken& token = tokens_.emplace_back();
    token.kind = kind;
    token.last_byte = stream_.Tell();
  }
  bool open(JsonTokenKind kind) {
    if (depth_ == JsonPullReader::kNestingBudget) {
      nesting_exceeded_at_ = stream_.Tell();
      return false;
    }
    ++depth_;
    add_bracket(kind);
    return true;
  }
  bool close(JsonTokenKind kind) {
    --depth_;
    add_bracket(kind);
    return true;
  }

  const rapidjson::MemoryStream& stream_;
  std::vector<JsonToken>& tokens_;
  std::size_t depth_ = 0;
  std::optional<std::size_t> nesting_exceeded_at_;
  std::optional<std::size_t> number_too_big_at_;
};

// The token as a RapidJSON value, to be described in the wording that the
// command argument readers share. The value borrows the token's text.
rapidjson::Value as_value(const JsonToken& token) {
  switch (token.kind) {
    case JsonTokenKind::kBoolean: return rapidjson::Value(token.boolean);
    case JsonTokenKind::kSignedInteger: return rapidjson::Value(token.signed_integer);
    case JsonTokenKind::kUnsignedInteger: return rapidjson::Value(token.unsigned_integer);
    case JsonTokenKind::kFloat: return rapidjson::Value(token.floating);
    case JsonTokenKind::kString:
    case JsonTokenKind::kKey:
      return rapidjson::Value(rapidjson::StringRef(token.text.data(), token.text.size()));
    case JsonTokenKind::kObjectStart:
    case JsonTokenKind::kObjectEnd: return rapidjson::Value(rapidjson::kObjectType);
    case JsonTokenKind::kArrayStart:
    case JsonTokenKind::kArrayEnd: return rapidjson::Value(rapidjson::kArrayType);
    case JsonTokenKind::kNull: break;
  }
  return rapidjson::Value();
}

}  // namespace

JsonPullReader::JsonPullReader(std::string_view text) : text_(text) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  TokenRecorder recorder(stream, tokens_);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, recorder);
  if (!result.IsError()) return;

  if (const auto nesting = recorder.nesting_exceeded_at()) {
    failure_ = Failure{"recursion limit exceeded", *nesting};
    return;
  }
  if (const auto number = recorder.number_too_big_at()) {
    failure_ = Failure{rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig), *number};
    return;
  }
  const std::size_t offset = result.Offset();
  // RapidJSON knows a comma before a closing bracket only as a missing value
  // or a missing key; name it for what it is.
  const bool at_closing_bracket =
      offset < text.size() &&
      ((result.Code() == rapidjson::kParseErrorValueInvalid && text[offset] == ']') ||
       (result.Code() == rapidjson::kParseErrorObjectMissName && text[offset] == '}'));
  if (at_closing_bracket) {
    std::size_t before = offset;
    while (before > 0 && is_white_space(text[before - 1])) --before;
    if (before > 0 && text[before - 1] == ',') {
      failure_ = Failure{"trailing comma", offset};
      return;
    }
  }
  // RapidJSON's iterative parser calls a document that opens with a closing
  // bracket empty; it is not, its first character is no value.
  const rapidjson::ParseErrorCode code =
      result.Code() == rapidjson::kParseErrorDocumentEmpty && offset < text.size()
          ? rapidjson::kParseErrorValueInvalid
          : result.Code();
  failure_ = Failure{rapidjson::GetParseError_En(code), offset};
}

orvel::Result<const JsonToken*> JsonPullReader::next() {
  auto token = peek();
  if (token) ++cursor_;
  return token;
}

orvel::Result<const JsonToken*> JsonPullReader::peek() const {
  if (cursor_ < tokens_.size()) return &tokens_[cursor_];
  return pending_failure();
}

orvel::Status JsonPullReader::skip_value() {
  std::size_t open = 0;
  do {
    auto token = next();
    if (!token) return token.error();
    switch (token.value()->kind) {
      case JsonTokenKind::kObjectStart:
      case JsonTokenKind::kArrayStart: ++open; break;
      case JsonTokenKind::kObjectEnd:
      case JsonTokenKind::kArrayEnd: --open; break;
      default: break;
    }
  } while (open > 0);
  return {};
}

orvel::Status JsonPullReader::expect_array_end() {
  const std::size_t at = skip_white_space(after_last_token());
  if (at == text_.size()) return pending_failure();
  if (text_[at] == ']') {
    auto token = next();
    if (!token) return token.error();
    return {};
  }
  if (text_[at] == ',') {
    const std::size_t behind_comma = skip_white_space(at + 1);
    if (behind_comma == text_.size()) return pending_failure();
    if (text_[behind_comma] == ']') return error_at("trailing comma", behind_comma);
    return error_at("trailing characters", behind_comma);
  }
  return error_at("trailing characters", at);
}

orvel::Status JsonPullReader::expect_document_end() const {
  const std::size_t at = skip_white_space(after_last_token());
  if (at < text_.size()) return error_at("trailing characters", at);
  return {};
}

orvel::Error JsonPullReader::missing_field(std::string_view key) const {
  return error_at(tovlen::missing_field(key), last_byte_read());
}

orvel::Error JsonPullReader::duplicate_field(std::string_view key) const {
  return error_at(tovlen::duplicate_field(key), last_byte_read());
}

orvel::Error JsonPullReader::invalid_type(const JsonToken& found, std::string_view expected) const {
  return error_at(tovlen::invalid_type(as_value(found), expected), found.last_byte);
}

orvel::Error JsonPullReader::invalid_length(std::size_t count, std::string_view expected) const {
  return error_at(tovlen::invalid_length(count, expected), last_byte_read());
}

orvel::Error JsonPullReader::error_at(std::string message, std::size_t offset) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = offset - line_start + 1;
  return orvel::make_error(std::move(message) + " at line " + std::to_string(line) + " column " +
                           std::to_string(column));
}

orvel::Error JsonPullReader::pending_failure() const {
  if (failure_) return error_at(failure_->message, failure_->offset);
  // The document ended cleanly, so its value has been read whole already.
  return error_at("read past the end of the value", after_last_token());
}

std::size_t JsonPullReader::last_byte_read() const {
  return cursor_ == 0 ? 0 : tokens_[cursor_ - 1].last_byte;
}

std::size_t JsonPullReader::after_last_token() const {
  return cursor_ == 0 ? 0 : tokens_[cursor_ - 1].last_byte + 1;
}

std::size_t JsonPullReader::skip_white_space(std::size_t offset) const {
  while (offset < text_.size() && is_white_space(text_[offset])) ++offset;
  return offset;
}

}  // namespace tovlen
