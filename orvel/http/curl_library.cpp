#include "curl_library.h"

#include <curl/curl.h>

#include <mutex>

namespace orvel::http {

void ensure_curl_initialized() {
  static std::once_flag once;
  // Never undone: transfers may still be running while the process ends.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace orvel::http
