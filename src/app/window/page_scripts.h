// The page scripts carried in full by the program, embedded at build time
// from src/page_script/.
#pragma once

#include <string_view>

namespace tovlen::page_script {

std::string_view toast_script();
std::string_view behaviour_script();
std::string_view style_script();

}  // namespace tovlen::page_script
