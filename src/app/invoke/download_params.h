// The argument records of the two download commands, read from the key
// `params` of a page call.
//
// Reading is strict: both fields are required, a repeated field is refused,
// other keys are skipped unread, and an array of the two values in field
// order stands for the object. Only the first problem is reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/invoke.h"
#include "orvel/json_reader.h"
#include "orvel/result.h"

namespace tovlen {

// The argument of download_file.
struct DownloadFileParams {
  std::string url;       // as the page sent it; parsed only when fetched
  std::string filename;  // as the page sent it; checked only when saved
};

// The argument of download_file_by_binary.
struct BinaryDownloadParams {
  std::string filename;
  std::vector<std::uint8_t> binary;  // a JSON array of integers 0 to 255
};

// The record from the value that comes next in `reader` (which it consumes),
// or the bare reason (no line, no column).
orvel::Result<DownloadFileParams> read_download_file_params(orvel::json::Reader& reader);
orvel::Result<BinaryDownloadParams> read_binary_download_params(orvel::json::Reader& reader);

// The record from the call's key `params`, or the text the call is rejected
// with: "invalid args `params` for command `<command>`: <reason>".
orvel::Result<DownloadFileParams> take_download_file_params(std::string_view command,
                                                            const orvel::InvokeCall& call);
orvel::Result<BinaryDownloadParams> take_binary_download_params(std::string_view command,
                                                                const orvel::InvokeCall& call);

// What a reader expected when the value is neither object nor array:
// "struct DownloadFileParams", "struct BinaryDownloadParams".
void describe_download_file_params(std::string& sink);
void describe_binary_download_params(std::string& sink);

}  // namespace tovlen
