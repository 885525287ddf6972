// The texts of the download toasts, in the user's language.
#pragma once

#include <cstdint>
#include <string>

namespace tovlen {

enum class DownloadMessageKind : std::uint8_t { Start = 0, Success = 1, Failure = 2 };

// Chinese when LANG begins with "zh" (byte for byte, lower case), English
// otherwise. LANG is read at every call, so the two toasts of one download
// each follow the environment of their own moment.
std::string download_message(DownloadMessageKind kind);

}  // namespace tovlen
