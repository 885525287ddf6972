// libcurl's process-wide set-up, done once before the first use.
#pragma once

namespace orvel::http {

// Safe to call from any thread, any number of times.
void ensure_curl_initialized();

}  // namespace orvel::http
