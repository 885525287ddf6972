// The name a download gets when neither the response nor the link suggests
// one: what its address ends in, as a browser would save it.
#pragma once

#include <string>
#include <string_view>

namespace tovlen {

inline constexpr std::string_view kFallbackFileName = "download";

// The last segment of the address's path (a blob address's own: its id),
// without query or fragment; percent-escapes decoded when that gives UTF-8
// text holding no separator or NUL, else kept as they are. "download" when
// that segment is empty, is no usable file name, or the address has no
// path of segments (a data address, say).
std::string address_file_name(std::string_view address);

}  // namespace tovlen
