#include "util/builtin_documents.h"

#include "app/config/parse_json_text.h"
#include "orvel/config.h"
#include "util/fatal.h"

namespace tovlen {

WexoConfig read_wrapper_config(std::string_view document) {
  auto config = parse_json_text(document);
  if (!config) end_program("Failed to parse wexo config", config.error());
  return std::move(config).value();
}

std::string read_product_name(std::string_view document) {
  auto shell_config = orvel::read_shell_config(document);
  if (!shell_config) end_program("Failed to parse orvel config", shell_config.error());
  // Only the product name is used; the rest of the record goes with it.
  if (!shell_config.value().product_name) end_program("missing value: package > productName");
  return *shell_config.value().product_name;
}

}  // namespace tovlen
