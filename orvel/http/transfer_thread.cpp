#include "transfer_thread.h"

#include <curl/curl.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "curl_library.h"

namespace orvel::http {

namespace {

// Larger reads than libcurl's 16 KiB default keep a fast local link busy with
// fewer wake-ups; per running transfer this is the memory it holds.
constexpr long kReceiveBufferBytes = 256 * 1024;

// Long enough to cost nothing while idle; new transfers wake the thread.
constexpr int kIdlePollMilliseconds = 60 * 1000;

// One transfer while libcurl runs it.
struct ActiveTransfer {
  PendingTransfer pending;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  // The sink's own error, or the refused status, which is the transfer's
  // outcome when it aborted.
  std::optional<Error> sink_error;

  ~ActiveTransfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

// The refusal of a final status that carries no whole resource, when the
// client asks for it.
std::optional<Error> refused_status(const ActiveTransfer& transfer) {
  if (!transfer.pending.settings.fail_unless_whole) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  const bool whole = status >= 200 && status <= 299 && status != 204 && status != 205 && status != 206;
  if (whole) return std::nullopt;
  return Error{"HTTP error " + std::to_string(status)};
}

std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<ActiveTransfer*>(user);
  const std::size_t bytes = size * count;
  // libcurl passes on no body of a redirect it follows, so the first bytes
  // here belong to the final response: an error page stops the transfer
  // before it is read.
  if (std::optional<Error> refused = refused_status(*transfer)) {
    transfer->sink_error = std::move(refused);
    return 0;
  }
  Status accepted = transfer->pending.sink(data, bytes);
  if (accepted) return bytes;
  transfer->sink_error = accepted.error();
  return 0;  // anything but `bytes` aborts the transfer
}

Error describe_failure(const ActiveTransfer& transfer, CURLcode code) {
  std::string text = transfer.error_buffer;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) text = curl_easy_strerror(code);
  return Error{std::move(text)};
}

// Applies the client's fixed settings. Gives the first option that failed.
CURLcode configure(ActiveTransfer& transfer) {
  CURL* easy = transfer.easy;
  const Request& request = transfer.pending.request;
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  transfer.headers = curl_slist_append(nullptr, "Accept: */*");
  if (!transfer.headers) return CURLE_OUT_OF_MEMORY;

  set(CURLOPT_ERRORBUFFER, transfer.error_buffer);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, request.url.c_str());
  // The address comes from a web page: it must never make the program read a
  // local file or speak another protocol, neither at first nor on a redirect.
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, transfer.pending.settings.max_redirects);
  set(CURLOPT_HTTPHEADER, transfer.headers);
  if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // Every transfer is a client of its own: one thread runs them all, but
  // none takes over a connection (or a TLS session) that another opened.
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_WRITEFUNCTION, receive_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  // Left at libcurl's defaults on purpose: the proxy from the environment,
  // no time-out on the transfer, no cookie engine.
  return code;
}

void complete(Completion& done, Result<Response> outcome) {
  // The transfer thread serves every download: nothing may end it.
  try {
    done(std::move(outcome));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvel: an HTTP completion failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "orvel: an HTTP completion failed\n");
  }
}

class TransferThread {
 public:
  // Never destroyed: transfers may still be running while the process ends,
  // and nothing may pull the thread's state from under them.
  static TransferThread* instance() {
    static TransferThread* const thread = [] {
      ensure_curl_initialized();
      CURLM* multi = curl_multi_init();
      return multi ? new TransferThread(multi) : nullptr;
    }();
    return thread;
  }

  void start(PendingTransfer transfer) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  explicit TransferThread(CURLM* multi) : multi_(multi) { std::thread([this] { run(); }).detach(); }

  void run() {
    for (;;) {
      admit_incoming();
      int running = 0;
      curl_multi_perform(multi_, &running);
      finish_completed();
      curl_multi_poll(multi_, nullptr, 0, kIdlePollMilliseconds, nullptr);
    }
  }

  void admit_incoming() {
    std::vector<PendingTransfer> incoming;
    {
      std::lock_guard lock(mutex_);
      incoming.swap(incoming_);
    }
    for (PendingTransfer& pending : incoming) {
      auto transfer = std::make_unique<ActiveTransfer>();
      transfer->pending = std::move(pending);
      transfer->easy = curl_easy_init();
      CURLcode code = transfer->easy ? configure(*transfer) : CURLE_OUT_OF_MEMORY;
      CURLMcode added = CURLM_OK;
      if (code == CURLE_OK) added = curl_multi_add_handle(multi_, transfer->easy);
      if (code != CURLE_OK || added != CURLM_OK) {
        Error error = code != CURLE_OK ? Error{curl_easy_strerror(code)} : Error{curl_multi_strerror(added)};
        Completion done = std::move(transfer->pending.done);
        transfer.reset();
        complete(done, std::move(error));
        continue;
      }
      CURL* easy = transfer->easy;
      active_.emplace(easy, std::move(transfer));
    }
  }

  void finish_completed() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi_, easy);
      auto found = active_.find(easy);
      if (found == active_.end()) continue;
      std::unique_ptr<ActiveTransfer> transfer = std::move(found->second);
      active_.erase(found);

      Result<Response> outcome = Error{};
      std::optional<Error> refused = code == CURLE_OK ? refused_status(*transfer) : std::nullopt;
      if (refused) {  // a response without a body
        outcome = std::move(*refused);
      } else if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        outcome = Response{status};
      } else if (transfer->sink_error) {
        outcome = *transfer->sink_error;
      } else {
        outcome = describe_failure(*transfer, code);
      }
      // The handle, its buffers and the sink go first: the completion may
      // hand the outcome on to another thread that expects them released.
      Completion done = std::move(transfer->pending.done);
      transfer.reset();
      complete(done, std::move(outcome));
    }
  }

  CURLM* const multi_;
  std::mutex mutex_;
  std::vector<PendingTransfer> incoming_;
  // Touched by the transfer thread alone.
  std::unordered_map<CURL*, std::unique_ptr<ActiveTransfer>> active_;
};

}  // namespace

void start_transfer(PendingTransfer transfer) {
  TransferThread* thread = TransferThread::instance();
  if (!thread) {
    complete(transfer.done, Error{curl_easy_strerror(CURLE_FAILED_INIT)});
    return;
  }
  thread->start(std::move(transfer));
}

}  // namespace orvel::http
