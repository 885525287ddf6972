// The HTTP client on libcurl: requests are checked by libcurl's address
// parser, and every transfer runs on the shared transfer thread.
#include <curl/curl.h>

#include <memory>
#include <string>

#include "curl_library.h"
#include "orvel/http.h"
#include "transfer_thread.h"

namespace orvel::http {

namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

Result<Client> build_client() {
  ensure_curl_initialized();
  return Client{};
}

Result<Request> build_request(std::string_view method, std::string_view url) {
  ensure_curl_initialized();
  // The parser reads a C string: a NUL would silently cut the address short.
  if (url.find('\0') != std::string_view::npos) {
    return Error{curl_url_strerror(CURLUE_MALFORMED_INPUT)};
  }
  std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
  if (!handle) return Error{curl_url_strerror(CURLUE_OUT_OF_MEMORY)};
  // Any scheme parses here, so that one the client will not speak (file:,
  // ftp:, ...) fails as a refused transfer, not as a malformed address.
  const std::string text(url);
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return Error{curl_url_strerror(code)};
  }
  char* normalised = nullptr;
  if (CURLUcode code = curl_url_get(handle.get(), CURLUPART_URL, &normalised, 0); code != CURLUE_OK) {
    return Error{curl_url_strerror(code)};
  }
  std::unique_ptr<char, CurlTextDeleter> owned(normalised);
  return Request{std::string(method), std::string(normalised)};
}

void send_request(const Client& client, Request request, BodySink sink, Completion done) {
  start_transfer(PendingTransfer{client.settings, std::move(request), std::move(sink), std::move(done)});
}

}  // namespace orvel::http
