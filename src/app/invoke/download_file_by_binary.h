// The body of the page command download_file_by_binary: saves bytes that the
// page supplies (a blob or data address) into the Downloads folder.
#pragma once

#include "app/invoke/download_params.h"
#include "orvel/app.h"
#include "orvel/result.h"

namespace tovlen {

// Runs through without waiting. The file is created only where nothing
// exists; a failed write removes it again. Failure texts are the system's,
// "<text> (os error N)".
orvel::Status download_file_by_binary(orvel::AppHandle app, BinaryDownloadParams params);

}  // namespace tovlen
