// The shell's side of a web view download, for the program's unit tests: the
// download handler is asked and told exactly as the GTK backend does, and
// the body, when there is one, is written to a temporary file beside the
// destination and published there without replacing anything.
#pragma once

#include <optional>
#include <string>

#include "orvel/download.h"

namespace orvel::testing {

struct WebDownloadOutcome {
  bool accepted = false;
  // Set when accepted: what `finished` was told.
  std::optional<Result<std::string>> saved;
};

// `body` none: the transfer breaks off after the handler accepted it.
WebDownloadOutcome run_web_download(const DownloadHandler& handler, const Window& window,
                                    std::string url, std::string suggested_name,
                                    std::optional<std::string> body);

}  // namespace orvel::testing
