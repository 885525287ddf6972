/*
 * Parses a whole document as one WexoConfig, then refuses anything but white space after it,
 * passing the first error through unchanged.
 */
#include "app/config/parse_json_text.h"

#include "util/json/record_reader.h"

namespace tovlen {

orvel::Result<WexoConfig> parse_json_text(std::string_view text) {
  JsonPullReader reader(text);
  auto config = read_wexo_config(reader);
  if (!config) return config;
  if (auto end = reader.expect_document_end(); !end) return end.error();
  return config;
}

}  // namespace tovlen
