// The shell configuration reader: fills a ShellConfig from the shell
// document's text.
#pragma once

#include <string_view>

#include "orvel/context.h"
#include "orvel/result.h"

namespace orvel {

// The document must be one JSON object with nothing but white space after
// it. Keys the shell does not know are skipped; a known key with a value of
// the wrong type is refused. Errors carry " at line L column C".
Result<ShellConfig> read_shell_config(std::string_view text);

}  // namespace orvel
