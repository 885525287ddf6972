/*
 * Reads the argument records of the two download commands from a JSON token stream, strictly,
 * stopping at the first problem. One template reader serves both records. It takes the object form
 * by field name or the array form in field order, and hands each field to a text reader or a byte
 * reader. The byte reader takes byte blocks sent beside the text, sequences of blocks, or plain
 * integer arrays. take_params wraps any reason in the text the call is rejected with.
 */
#include "app/invoke/download_params.h"

#include <optional>
#include <utility>

#include "util/json/value_reasons.h"

namespace tovlen {

namespace {

using orvel::Error;
using orvel::Result;
using orvel::json::Reader;
using orvel::json::Token;
using orvel::json::TokenKind;

// Named as the expected type in every refusal of a single byte element.
constexpr std::string_view kByteTypeName = "u8";

// What a two-field record looks like to its reader.
struct RecordLayout {
  std::string_view name;  // "DownloadFileParams"
  std::string_view first_field;
  std::string_view second_field;
  // Appends the expected text for a value that is neither object nor array; the layouts point at
  // the public describe functions.
  void (*describe)(std::string& sink);
};

constexpr RecordLayout kDownloadFileLayout{"DownloadFileParams", "url", "filename",
                                           describe_download_file_params};
constexpr RecordLayout kBinaryDownloadLayout{"BinaryDownloadParams", "filename", "binary",
                                             describe_binary_download_params};

// For DownloadFileParams: "struct DownloadFileParams with 2 elements", the expectation behind an
// array that is too short.
std::string two_element_text(const RecordLayout& layout) {
  return "struct " + std::string(layout.name) + " with 2 elements";
}

// A byte block is a JSON array of integers sent beside the text; where a
// value is described by its first element, this is that element.
Token first_element_of(const Reader& reader, const Token& block) {
  // An empty block yields 0, but the record reader refuses an empty block before it asks for this.
  Token element;
  const auto& bytes = reader.block(block);
  element.kind = TokenKind::UnsignedInteger;
  element.unsigned_integer = bytes.empty() ? 0 : bytes.front();
  return element;
}

Result<std::string> read_text_field(Reader& reader) {
  auto token = reader.next();
  if (!token) return token.error();
  if (token.value()->kind != TokenKind::String) return Error{invalid_type(*token.value(), "a string")};
  return token.value()->text;
}

// Blobs arrive as byte blocks beside the text (one byte each, as sent), a
// large one as a sequence of them (a block per slice the page read); an
// array written in the text is read element by element, as it stands.
Result<std::vector<std::uint8_t>> read_bytes_field(Reader& reader) {
  auto token = reader.next();
  if (!token) return token.error();
  // A block that stands for the whole field is taken whole.
  if (token.value()->kind == TokenKind::Bytes) return reader.take_block(*token.value());
  if (token.value()->kind != TokenKind::ArrayStart) {
    return Error{invalid_type(*token.value(), "a sequence")};
  }
  std::vector<std::uint8_t> bytes;
  for (;;) {
    auto element = reader.next();
    if (!element) return element.error();
    const Token& value = *element.value();
    if (value.kind == TokenKind::ArrayEnd) return bytes;
    if (value.kind == TokenKind::Bytes) {
      Result<orvel::json::ByteBlock> block = reader.take_block(value);
      if (!block) return block.error();
      // The first block is moved in rather than copied; later slices are appended after it.
      if (bytes.empty()) {
        bytes = std::move(block).value();
      } else {
        bytes.insert(bytes.end(), block.value().begin(), block.value().end());
      }
    } else if (value.kind == TokenKind::UnsignedInteger && value.unsigned_integer <= 255) {
      bytes.push_back(static_cast<std::uint8_t>(value.unsigned_integer));
    } else if (value.kind == TokenKind::SignedInteger && value.signed_integer == 0) {
      // A signed zero is the only signed integer in range, and it counts as byte 0.
      bytes.push_back(0);  // -0
    } else if (value.kind == TokenKind::UnsignedInteger || value.kind == TokenKind::SignedInteger) {
      // Example: 300 is refused as "invalid value: integer `300`, expected u8", and so is -1 by
      // this branch; 1.5 or a text falls to invalid type below.
      return Error{invalid_value(value, kByteTypeName)};  // an integer out of range
    } else {
      return Error{invalid_type(value, kByteTypeName)};  // a fraction, a text, ...
    }
  }
}

// Reads the two fields of a record from its object or array form; `make`
// builds the record from the two values read.
template <class First, class Second, class Make>
auto read_two_field_record(Reader& reader, const RecordLayout& layout,
                           Result<First> (*read_first)(Reader&),
                           Result<Second> (*read_second)(Reader&), Make make)
    -> Result<decltype(make(std::declval<First>(), std::declval<Second>()))> {
  auto opening = reader.next();
  if (!opening) return opening.error();
  const TokenKind kind = opening.value()->kind;
  if (kind == TokenKind::ArrayStart) {
    // Peeks, so a closing bracket stays unread; the single next() after the counting loop consumes
    // it.
    const auto closes_here = [&reader]() -> Result<bool> {
      auto upcoming = reader.peek();
      if (!upcoming) return upcoming.error();
      return upcoming.value()->kind == TokenKind::ArrayEnd;
    };
    auto empty = closes_here();
    if (!empty) return empty.error();
    // Example: [] gives "invalid length 0, expected struct DownloadFileParams with 2 elements";
    // ["a"] gives length 1 below.
    if (empty.value()) return Error{invalid_length(0, two_element_text(layout))};
    Result<First> first = read_first(reader);
    if (!first) return first.error();
    auto one = closes_here();
    if (!one) return one.error();
    if (one.value()) return Error{invalid_length(1, two_element_text(layout))};
    Result<Second> second = read_second(reader);
    if (!second) return second.error();
    // The extra values are not looked at, but the first two were read first.
    std::size_t count = 2;
    // Each element past the second is skipped and counted, so that the refusal can give the true
    // length.
    for (;;) {
      auto done = closes_here();
      if (!done) return done.error();
      if (done.value()) break;
      if (auto skipped = reader.skip_value(); !skipped) return skipped.error();
      ++count;
    }
    (void)reader.next();
    // Example: ["a","b","c"] reads both fields, then fails with "invalid length 3, expected fewer
    // elements in array".
    if (count > 2) return Error{invalid_length(count, "fewer elements in array")};
    return make(std::move(first).value(), std::move(second).value());
  }
  if (kind == TokenKind::ObjectStart) {
    std::optional<First> first;
    std::optional<Second> second;
    for (;;) {
      auto entry = reader.next();
      if (!entry) return entry.error();
      if (entry.value()->kind == TokenKind::ObjectEnd) break;
      const std::string key = entry.value()->text;
      if (key == layout.first_field) {
        // A repeated key is refused before its value is read: {"url":"a","url":5} reports the
        // duplicate, not the type.
        if (first) return Error{duplicate_field(key)};
        Result<First> read = read_first(reader);
        if (!read) return read.error();
        first = std::move(read).value();
      } else if (key == layout.second_field) {
        if (second) return Error{duplicate_field(key)};
        Result<Second> read = read_second(reader);
        if (!read) return read.error();
        second = std::move(read).value();
      } else if (auto skipped = reader.skip_value(); !skipped) {
        return skipped.error();
      }
    }
    // The first field's absence is reported first: {} gives "missing field `url`" for
    // DownloadFileParams.
    if (!first) return Error{missing_field(layout.first_field)};
    if (!second) return Error{missing_field(layout.second_field)};
    return make(std::move(*first), std::move(*second));
  }
  if (kind == TokenKind::Bytes) {
    // The array form, with bytes for values: its first value is no text.
    if (reader.block(*opening.value()).empty()) {
      return Error{invalid_length(0, two_element_text(layout))};
    }
    return Error{invalid_type(first_element_of(reader, *opening.value()), "a string")};
  }
  // Anything else, 5 for instance, gives "invalid type: integer `5`, expected struct
  // DownloadFileParams".
  std::string expected;
  layout.describe(expected);
  return Error{invalid_type(*opening.value(), expected)};
}

template <class Record, class Reader>
Result<Record> take_params(std::string_view command, const orvel::InvokeCall& call, Reader read) {
  Result<Record> record = orvel::read_command_argument<Record>(command, "params", call, read);
  if (!record) {
    // Example: "invalid args `params` for command `download_file`: missing field `url`".
    return Error{"invalid args `params` for command `" + std::string(command) +
                 "`: " + record.error().message};
  }
  return record;
}

}  // namespace

void describe_download_file_params(std::string& sink) { sink += "struct DownloadFileParams"; }

void describe_binary_download_params(std::string& sink) { sink += "struct BinaryDownloadParams"; }

Result<DownloadFileParams> read_download_file_params(Reader& reader) {
  // url, then filename: the order that the array form must follow.
  return read_two_field_record(reader, kDownloadFileLayout, read_text_field, read_text_field,
                               [](std::string url, std::string filename) {
                                 return DownloadFileParams{std::move(url), std::move(filename)};
                               });
}

Result<BinaryDownloadParams> read_binary_download_params(Reader& reader) {
  // filename, then binary, with the bytes read by read_bytes_field.
  return read_two_field_record(reader, kBinaryDownloadLayout, read_text_field, read_bytes_field,
                               [](std::string filename, std::vector<std::uint8_t> binary) {
                                 return BinaryDownloadParams{std::move(filename), std::move(binary)};
                               });
}

Result<DownloadFileParams> take_download_file_params(std::string_view command,
                                                     const orvel::InvokeCall& call) {
  return take_params<DownloadFileParams>(command, call, read_download_file_params);
}

Result<BinaryDownloadParams> take_binary_download_params(std::string_view command,
                                                         const orvel::InvokeCall& call) {
  return take_params<BinaryDownloadParams>(command, call, read_binary_download_params);
}

}  // namespace tovlen
