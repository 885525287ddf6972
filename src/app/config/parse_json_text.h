// Reading the wrapper configuration document.
#pragma once

#include <string_view>

#include "app/config/wexo_config.h"
#include "orvel/result.h"

namespace tovlen {

// The whole text must be one JSON value, a WexoConfig by its strict rules,
// with nothing but white space after it. Any text may be given: a failure is
// an error whose message is the full description, ending in
// " at line L column C".
orvel::Result<WexoConfig> parse_json_text(std::string_view text);

}  // namespace tovlen
