// HTTP client with TLS, for commands that fetch addresses.
//
// Defaults: the system's proxy settings (from the environment), at most 10
// redirects, header Accept "*/*", no time-out, no cookies. Only http and https
// are spoken, for the first request and for every redirect.
//
// Transfers of all clients share one transfer thread that drives them
// concurrently, so a waiting transfer blocks no worker; nothing else is shared:
// each transfer opens its own connection and closes it when it ends.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "orvel/result.h"

namespace orvel::http {

struct ClientSettings {
  long max_redirects = 10;
  // When set, a final response (after redirects) that carries no whole
  // resource ends the transfer as a failure, "HTTP error <status>", before
  // any of its body reaches the sink: a status outside 2xx, 204 and 205
  // (never a body) and 206 (a part, which this client never asks for).
  bool fail_unless_whole = false;
};

class Client {
 public:
  ClientSettings settings;
};

// A request for a parsed address.
struct Request {
  std::string method;
  std::string url;  // as normalised by the address parser
};

struct Response {
  long status = 0;
};

Result<Client> build_client();
// Fails with the address parser's own description when `url` does not parse.
Result<Request> build_request(std::string_view method, std::string_view url);

// Receives the body in order, on the transfer thread. Returning an error
// aborts the transfer with that error.
using BodySink = std::function<Status(const char* data, std::size_t size)>;
// Called exactly once, on the transfer thread, when the transfer has ended:
// with the response after the whole body went to the sink, or with the error
// (the sink's own error when the sink aborted it). Keep it short: hand longer
// work to the runtime. Only when the transfer thread cannot be started at all
// is it called at once, on the calling thread.
using Completion = std::function<void(Result<Response> outcome)>;

// Starts the transfer and returns at once.
void send_request(const Client& client, Request request, BodySink sink, Completion done);

}  // namespace orvel::http
