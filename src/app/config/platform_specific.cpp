/*
 * Reads a PlatformSpecific value of strings or booleans through the shared record reader. That
 * reader takes either the object or the array form and calls back with each field's number, and
 * the number picks the macos, linux or windows slot. Both public readers share one key table and
 * shape, so their errors name the same struct.
 */
#include "app/config/platform_specific.h"

#include <array>
#include <string_view>

namespace tovlen {

namespace {

constexpr std::array<std::string_view, 3> kKeys = {"macos", "linux", "windows"};

const RecordShape kShape{kKeys, describe_platform_specific,
                         "struct PlatformSpecific with 3 elements"};

template <class T>
orvel::Result<PlatformSpecific<T>> read_platform_specific(
    JsonPullReader& reader, orvel::Status (*read_value)(JsonPullReader&, T&)) {
  PlatformSpecific<T> values;
  auto read = read_record(reader, kShape, [&](std::size_t field) {
    // read_record only calls back with numbers below three, so any number other than 0 or 1 is 2,
    // the windows slot.
    T& value = field == 0 ? values.macos : field == 1 ? values.linux : values.windows;
    return read_value(reader, value);
  });
  if (!read) return read.error();
  return values;
}

}  // namespace

orvel::Result<PlatformSpecific<std::string>> read_platform_strings(JsonPullReader& reader) {
  return read_platform_specific<std::string>(reader, read_text);
}

orvel::Result<PlatformSpecific<bool>> read_platform_bools(JsonPullReader& reader) {
  return read_platform_specific<bool>(reader, read_boolean);
}

orvel::Result<ObjectKey> read_platform_key(JsonPullReader& reader) {
  return read_object_key(reader, kKeys);
}

void describe_platform_specific(std::string& message) { message += "struct PlatformSpecific"; }

}  // namespace tovlen
