#include "app/invoke/download_params.h"

#include <optional>
#include <utility>

#include "app/invoke/argument_reasons.h"

namespace tovlen {

namespace {

using orvel::Error;
using orvel::Result;
using rapidjson::Value;

constexpr std::string_view kByteTypeName = "u8";

// What a two-field record looks like to its reader.
struct RecordLayout {
  std::string_view name;  // "DownloadFileParams"
  std::string_view first_field;
  std::string_view second_field;
  void (*describe)(std::string& sink);
};

constexpr RecordLayout kDownloadFileLayout{"DownloadFileParams", "url", "filename",
                                           describe_download_file_params};
constexpr RecordLayout kBinaryDownloadLayout{"BinaryDownloadParams", "filename", "binary",
                                             describe_binary_download_params};

std::string two_element_text(const RecordLayout& layout) {
  return "struct " + std::string(layout.name) + " with 2 elements";
}

Result<std::string> read_text_field(const Value& value) {
  if (!value.IsString()) return Error{invalid_type(value, "a string")};
  return std::string(value.GetString(), value.GetStringLength());
}

// Blobs arrive as one JSON number per byte (16 MiB is common), so the list is
// sized once and each element checked without allocating.
Result<std::vector<std::uint8_t>> read_bytes_field(const Value& value) {
  if (!value.IsArray()) return Error{invalid_type(value, "a sequence")};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.Size());
  for (const Value& element : value.GetArray()) {
    if (element.IsUint() && element.GetUint() <= 255) {
      bytes.push_back(static_cast<std::uint8_t>(element.GetUint()));
    } else if (element.IsInt64() || element.IsUint64()) {
      return Error{invalid_value(element, kByteTypeName)};  // an integer out of range
    } else {
      return Error{invalid_type(element, kByteTypeName)};  // a fraction, a text, ...
    }
  }
  return bytes;
}

// Reads the two fields of a record from its object or array form; `make`
// builds the record from the two values read.
template <class First, class Second, class Make>
auto read_two_field_record(const Value& value, const RecordLayout& layout,
                           Result<First> (*read_first)(const Value&),
                           Result<Second> (*read_second)(const Value&), Make make)
    -> Result<decltype(make(std::declval<First>(), std::declval<Second>()))> {
  if (value.IsArray()) {
    const auto size = value.Size();
    if (size == 0) return Error{invalid_length(0, two_element_text(layout))};
    Result<First> first = read_first(value[0]);
    if (!first) return first.error();
    if (size == 1) return Error{invalid_length(1, two_element_text(layout))};
    Result<Second> second = read_second(value[1]);
    if (!second) return second.error();
    // The extra values are not looked at, but the first two were read first.
    if (size > 2) return Error{invalid_length(size, "fewer elements in array")};
    return make(std::move(first).value(), std::move(second).value());
  }
  if (value.IsObject()) {
    std::optional<First> first;
    std::optional<Second> second;
    for (auto entry = value.MemberBegin(); entry != value.MemberEnd(); ++entry) {
      const std::string_view key(entry->name.GetString(), entry->name.GetStringLength());
      if (key == layout.first_field) {
        if (first) return Error{duplicate_field(key)};
        Result<First> read = read_first(entry->value);
        if (!read) return read.error();
        first = std::move(read).value();
      } else if (key == layout.second_field) {
        if (second) return Error{duplicate_field(key)};
        Result<Second> read = read_second(entry->value);
        if (!read) return read.error();
        second = std::move(read).value();
      }
    }
    if (!first) return Error{missing_field(layout.first_field)};
    if (!second) return Error{missing_field(layout.second_field)};
    return make(std::move(*first), std::move(*second));
  }
  std::string expected;
  layout.describe(expected);
  return Error{invalid_type(value, expected)};
}

template <class Record, class Reader>
Result<Record> take_params(std::string_view command, const orvel::InvokeCall& call, Reader read) {
  Result<Record> record = orvel::read_command_argument<Record>(command, "params", call, read);
  if (!record) {
    return Error{"invalid args `params` for command `" + std::string(command) +
                 "`: " + record.error().message};
  }
  return record;
}

}  // namespace

void describe_download_file_params(std::string& sink) { sink += "struct DownloadFileParams"; }

void describe_binary_download_params(std::string& sink) { sink += "struct BinaryDownloadParams"; }

Result<DownloadFileParams> read_download_file_params(const Value& value) {
  return read_two_field_record(value, kDownloadFileLayout, read_text_field, read_text_field,
                               [](std::string url, std::string filename) {
                                 return DownloadFileParams{std::move(url), std::move(filename)};
                               });
}

Result<BinaryDownloadParams> read_binary_download_params(const Value& value) {
  return read_two_field_record(value, kBinaryDownloadLayout, read_text_field, read_bytes_field,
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
