// The shell-document reader on arbitrary text: it must give a record or an
// error, never crash, leak or read out of bounds; an error names where.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orvel/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = orvel::read_shell_config(text);
  if (!config && config.error().message.find(" at line ") == std::string::npos) std::abort();
  return 0;
}
