// An HTTP listener on a loopback port that catches the browser's redirect at
// the end of an OAuth flow. It runs on the main loop of the thread that
// started it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orvel/result.h"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GHashTable GHashTable;

namespace orvel::oauth {

class RedirectListener {
 public:
  // Called once, with the full address of the first request that arrives.
  using OnRedirect = std::function<void(const std::string& url)>;

  // Listens on 127.0.0.1 at `port`, or at any free port when it is 0.
  static Result<std::unique_ptr<RedirectListener>> start(std::uint16_t port,
                                                         OnRedirect on_redirect);
  ~RedirectListener();
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;

  std::uint16_t port() const { return port_; }
  // False once the redirect has arrived: the listener accepts no more.
  bool listening() const { return listening_; }

 private:
  RedirectListener(SoupServer* server, OnRedirect on_redirect);
  static void on_request(SoupServer* server, SoupServerMessage* message, const char* path,
                         GHashTable* query, void* self);
  static int stop_listening(void* self);

  SoupServer* server_;
  OnRedirect on_redirect_;
  std::uint16_t port_ = 0;
  bool listening_ = true;
  // The redirect's own exchange, until it has been sent.
  SoupServerMessage* redirect_message_ = nullptr;
  unsigned long finished_handler_ = 0;
  unsigned stop_source_ = 0;
};

}  // namespace orvel::oauth
