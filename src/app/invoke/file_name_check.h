// What of a page's file name may be used: the name of one file directly
// inside the download folder, never a path that leads elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "orvel/result.h"

namespace tovlen {

// The part after the last "/" or "\" of `filename`. Refused: an empty part,
// "." and "..", a part holding ":" (a drive or stream prefix elsewhere), and
// one holding a NUL character, which no file name can hold.
orvel::Result<std::string> checked_file_name(std::string_view filename);

}  // namespace tovlen
