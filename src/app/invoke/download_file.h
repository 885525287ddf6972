// The body of the page command download_file: fetches an address and saves
// the whole response body into the Downloads folder when the final status is
// a success (2xx).
#pragma once

#include <functional>

#include "app/invoke/download_params.h"
#include "orvel/app.h"
#include "orvel/result.h"

namespace tovlen {

// Receives the body's outcome, exactly once, on a worker thread.
using BodyDone = std::function<void(orvel::Status outcome)>;

// Returns once the transfer has started; the transfer itself waits on the
// shell's transfer thread, blocking no worker. The body streams into a hidden
// temporary file in the Downloads folder, which takes the chosen free name
// only when the whole body has arrived.
//
// Failure texts: "Network Error: <the HTTP client's description>" for the
// transfer ("Network Error: HTTP error 404" for a final status outside
// 2xx), the address parser's own text for an address that does not parse,
// "<system text> (os error N)" for the file.
void download_file(orvel::AppHandle app, DownloadFileParams params, BodyDone done);

}  // namespace tovlen
