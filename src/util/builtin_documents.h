// The two JSON documents compiled into the program. Each executable links its
// own pair (see cmake/TovlenVariant.cmake); nothing is read at run time.
#pragma once

#include <string>
#include <string_view>

#include "app/config/wexo_config.h"

namespace tovlen {

std::string_view builtin_wrapper_document();
std::string_view builtin_shell_document();

// The wrapper configuration; ends the program with "Failed to parse wexo
// config: ..." when the document does not read.
WexoConfig read_wrapper_config(std::string_view document);

// The product name from the shell document; ends the program with "Failed to
// parse orvel config: ..." when the document does not read, or with a
// generic text when it names no product.
std::string read_product_name(std::string_view document);

}  // namespace tovlen
