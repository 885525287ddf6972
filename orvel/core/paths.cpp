#include "orvel/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace orvel {

namespace {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> home_folder() {
  if (auto home = read_env_var("HOME"); home && !home->empty() && (*home)[0] == '/') return home;
  // No usable $HOME: the password database knows the account's home.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    return std::string(entry->pw_dir);
  }
  return std::nullopt;
}

// An XDG base directory: the variable when it holds an absolute path (the
// rules say relative values are to be ignored), else `fallback` under home.
std::optional<std::string> base_directory(const char* variable, const char* fallback) {
  if (auto value = read_env_var(variable); value && !value->empty() && (*value)[0] == '/') {
    return value;
  }
  auto home = home_folder();
  if (!home) return std::nullopt;
  return join_path(*home, fallback);
}

// Creates `path` and any missing parents with mode 0700.
bool make_private_directories(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_private_directories(path.substr(0, slash))) {
    return false;
  }
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The value of `key` in a user-dirs file ("XDG_DOWNLOAD_DIR="$HOME/Downloads""),
// with $HOME expanded; none when the file or the key is missing or malformed.
std::optional<std::string> user_dir_entry(const std::string& file, std::string_view key,
                                          const std::string& home) {
  std::ifstream in(file);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.substr(0, key.size()) != key) continue;
    rest.remove_prefix(key.size());
    if (rest.substr(0, 2) != "=\"") continue;
    rest.remove_prefix(2);
    const auto end = rest.find('"');
    if (end == std::string_view::npos) continue;
    std::string_view value = rest.substr(0, end);
    std::string path;
    if (value.substr(0, 5) == "$HOME") {
      path = home + std::string(value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
      path = std::string(value);
    } else {
      continue;  // only "$HOME/..." and absolute paths are allowed
    }
    // Undo the shell-style escapes the file may use.
    std::string unescaped;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '\\' && i + 1 < path.size()) ++i;
      unescaped.push_back(path[i]);
    }
    while (unescaped.size() > 1 && unescaped.back() == '/') unescaped.pop_back();
    found = std::move(unescaped);  // the last entry wins, as for a shell
  }
  return found;
}

}  // namespace

std::optional<std::string> read_env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> roaming_app_data_folder() {
  auto folder = base_directory("XDG_DATA_HOME", ".local/share");
  if (!folder || !make_private_directories(*folder)) return std::nullopt;
  return folder;
}

std::optional<std::string> config_folder() { return base_directory("XDG_CONFIG_HOME", ".config"); }

std::optional<std::string> download_directory() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  if (auto config = config_folder()) {
    if (auto entry = user_dir_entry(join_path(*config, "user-dirs.dirs"), "XDG_DOWNLOAD_DIR", *home)) {
      return entry;
    }
  }
  return join_path(*home, "Downloads");
}

std::string join_path(std::string_view base, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  if (base.empty()) return std::string(name);
  std::string joined(base);
  if (joined.back() != '/') joined.push_back('/');
  joined += name;
  return joined;
}

bool path_exists(const std::string& path) {
  // lstat: a dangling symbolic link is something, and nothing is ever
  // written through it.
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

Status create_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return {};
  return Error{os_error_text(errno)};
}

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r, which workers may call at the same time.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace orvel
