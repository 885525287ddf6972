// Choosing a file name in the download folder at which nothing exists yet.
#pragma once

#include <string>
#include <string_view>

namespace tovlen {

// The first path, starting with `path` itself, at which nothing exists: each
// taken candidate gives way to the next by counting up the number after the
// last "-" of its stem, or by giving the stem "-1" when it ends in no number
// (report.pdf, report-1.pdf, report-2.pdf, ...; report-2024.pdf gives
// report-2025.pdf). The count is an unsigned 32-bit value and wraps to 0.
//
// A name without an extension (README, .profile) gets the number at its end:
// README-1, .profile-1.
//
// It only tests; two callers at the same moment get the same path, so the
// caller must create its file without replacing anything that exists.
std::string free_download_path(std::string_view path);

}  // namespace tovlen
