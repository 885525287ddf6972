// The user's known folders and the few file-system and environment queries
// the program makes, on the XDG base-directory rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvel/result.h"

namespace orvel {

// The roaming application-data folder: $XDG_DATA_HOME, else ~/.local/share.
// Created with mode 0700 when it is missing, as the base-directory rules ask.
// None when no absolute path can be determined or it cannot be created.
std::optional<std::string> roaming_app_data_folder();

// The configuration folder: $XDG_CONFIG_HOME, else ~/.config. Not created.
std::optional<std::string> config_folder();

// The user's Downloads folder: XDG_DOWNLOAD_DIR of the user-dirs file in the
// configuration folder, else ~/Downloads. Asked afresh at every call; never
// created. None when no home folder is known.
std::optional<std::string> download_directory();

// The variable's value, or none when it is unset or not valid UTF-8.
std::optional<std::string> read_env_var(const char* name);

// `base` joined with `name` by the platform's rules (an absolute name
// replaces the base).
std::string join_path(std::string_view base, std::string_view name);

// True when the path's metadata can be read; every failure counts as false.
bool path_exists(const std::string& path);

// Creates the last component only. The error text is the system's, followed
// by " (os error N)".
Status create_directory(const std::string& path);

// The system's text for errno `code` followed by " (os error N)".
std::string os_error_text(int code);

}  // namespace orvel
