#include "util/fatal.h"

#include <cstdio>
#include <string>

#include "orvel/process_end.h"

namespace tovlen {

void end_program(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  // As any other ending: what must not be left behind (the tray icon's
  // folder, a download's temporary file) goes, and the process ends at once
  // rather than run static destructors under workers in mid-transfer. No
  // window state is kept: the program gave up, nobody ended it unasked.
  orvel::end_process(orvel::Ending{std::nullopt, 101, 0});
}

void end_program(std::string_view message, const orvel::Error& error) {
  end_program(std::string(message) + ": " + error.message);
}

void expect_ok(const orvel::Status& status, std::string_view operation) {
  if (!status) end_program("window operation `" + std::string(operation) + "` failed", status.error());
}

}  // namespace tovlen
