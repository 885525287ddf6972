// The wrapper-document reader on arbitrary text: a record or an error that
// says where reading stopped, never a crash, a leak or an out-of-bounds read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/config/parse_json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = tovlen::parse_json_text(text);
  if (config) return 0;
  const std::string& message = config.error().message;
  const auto at = message.rfind(" at line ");
  if (at == std::string::npos || message.find(" column ", at) == std::string::npos ||
      message.back() < '0' || message.back() > '9') {
    std::abort();
  }
  return 0;
}
