#include "util/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "orvel/exit_cleanup.h"

namespace tovlen {

void end_program(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  // What must not be left behind (the tray icon's folder, a download's
  // temporary file) goes as at any other ending.
  orvel::run_exit_cleanups();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may be in the middle of a transfer: end at once rather
  // than run static destructors under them.
  _exit(101);
}

void end_program(std::string_view message, const orvel::Error& error) {
  end_program(std::string(message) + ": " + error.message);
}

void expect_ok(const orvel::Status& status, std::string_view operation) {
  if (!status) end_program("window operation `" + std::string(operation) + "` failed", status.error());
}

}  // namespace tovlen
