#include "app/invoke/file_name_check.h"

namespace tovlen {

namespace {

orvel::Error refused(std::string_view filename, std::string_view why) {
  return orvel::Error{"Invalid file name `" + std::string(filename) + "`: " + std::string(why)};
}

}  // namespace

orvel::Result<std::string> checked_file_name(std::string_view filename) {
  const auto separator = filename.find_last_of("/\\");
  const std::string_view name =
      separator == std::string_view::npos ? filename : filename.substr(separator + 1);
  if (name.empty() || name == "." || name == "..") return refused(filename, "it names no file");
  if (name.find(':') != std::string_view::npos) return refused(filename, "a file name may not hold \":\"");
  // The system would cut the name short at the NUL and save under another name.
  if (name.find('\0') != std::string_view::npos) {
    return refused(filename, "a file name may not hold a NUL character");
  }
  return std::string(name);
}

}  // namespace tovlen
