// One value for each desktop platform, and the strict readers of its two
// kinds. This build uses the `linux` values.
#pragma once

#include <cstddef>
#include <string>

#include "util/json/record_reader.h"
#include "util/json/record_reader.h"
#include "orvel/result.h"

namespace tovlen {

template <class T>
struct PlatformSpecific {
  T macos{};
  T linux{};
  T windows{};
};

// Read the value that comes next as an object of the three keys or an array
// of the three values, and leave the reader just behind it.
orvel::Result<PlatformSpecific<std::string>> read_platform_strings(JsonPullReader& reader);
orvel::Result<PlatformSpecific<bool>> read_platform_bools(JsonPullReader& reader);

// The key step of both readers inside the object: its end, or the key's
// number (`macos` 0, `linux` 1, `windows` 2, any other text 3).
orvel::Result<ObjectKey> read_platform_key(JsonPullReader& reader);

// Appends "struct PlatformSpecific".
void describe_platform_specific(std::string& message);

}  // namespace tovlen
