// Small helpers shared by the configuration reader tests.
#pragma once

#include <string>
#include <string_view>

#include "util/json/record_reader.h"
#include "app/config/window_config.h"
#include "orvel/result.h"

namespace config_test {

// Reads `text` as one window entry, which must make up the whole text.
inline orvel::Result<tovlen::WindowConfig> read_window_text(std::string_view text) {
  tovlen::JsonPullReader reader(text);
  auto window = tovlen::read_window_config(reader);
  if (!window) return window;
  if (auto end = reader.expect_document_end(); !end) return end.error();
  return window;
}

// The error text of a failed read, or a note that it did not fail.
template <class T>
std::string error_of(const orvel::Result<T>& result) {
  return result ? std::string("(no error)") : result.error().message;
}

// The error text without its " at line L column C" tail.
template <class T>
std::string reason_of(const orvel::Result<T>& result) {
  std::string message = error_of(result);
  const std::size_t tail = message.rfind(" at line ");
  return tail == std::string::npos ? message : message.substr(0, tail);
}

}  // namespace config_test
