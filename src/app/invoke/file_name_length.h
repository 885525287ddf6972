// Names longer than the file system takes: shortened rather than refused, as
// a user would expect of a name that a page or a server chose.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovlen {

// The longest file name, in bytes, that the file system of `folder` takes;
// 255 when the folder cannot tell (it does not exist, say).
std::size_t longest_file_name(const std::string& folder);

// `text` cut to at most `limit` bytes, going back to the start of a UTF-8
// character that the limit would split (text that is no UTF-8 is cut where
// the limit falls).
std::string_view cut_at_character(std::string_view text, std::size_t limit);

// `name` itself when it has at most `limit` bytes; else its stem cut at a
// character so that the stem and the extension (from the last ".", not a
// leading one) fit. An extension that would leave the stem less than half
// the room is no extension to keep: the whole name is cut then.
std::string fitted_file_name(std::string_view name, std::size_t limit);

}  // namespace tovlen
