// The OAuth redirect plug-in.
//
// Page side:
//   const port = await window.__ORVEL__.orvel.invoke("plugin:oauth|start", {port: 0});
//   window.addEventListener("oauth://url", (event) => { /* event.detail: the address */ });
//   (the event reaches only the document that called "start")
//   ... send the user's browser to the provider with redirect_uri
//       http://127.0.0.1:<port>/... ...
//   await window.__ORVEL__.orvel.invoke("plugin:oauth|cancel");
//
// "start" resolves with the port; "port" is optional (absent, null or 0: any
// free port). Only one listener runs at a time: a second "start" before the
// redirect has arrived or "cancel" was called is refused. "cancel" resolves
// with null, also when nothing was listening.
#include "orvel/plugins/oauth.h"

#include <cstdint>
#include <optional>
#include <string>

#include "orvel/caller_event.h"
#include "orvel/invoke.h"
#include "redirect_listener.h"

namespace orvel::oauth {

namespace {

// The event that the calling window's page receives, with the redirect's
// full address as its detail.
constexpr std::string_view kRedirectEvent = "oauth://url";

Result<std::uint16_t> requested_port(const InvokeCall& call) {
  json::Reader reader = argument_reader(call);
  auto found = find_argument(reader, "port");
  if (!found || !found.value()) return std::uint16_t{0};
  auto port = reader.next();
  if (port && port.value()->kind == json::TokenKind::Null) return std::uint16_t{0};
  if (!port || port.value()->kind != json::TokenKind::UnsignedInteger ||
      port.value()->unsigned_integer > 65535) {
    return Error{"port must be an integer from 0 to 65535"};
  }
  return static_cast<std::uint16_t>(port.value()->unsigned_integer);
}


class OauthPlugin : public Plugin {
 public:
  std::string_view name() const override { return "oauth"; }

  Status initialize(const AppHandle&, const ShellContext&) override { return {}; }

  void on_command(std::string_view command, InvokeCall call) override {
    if (command == "start") return start(std::move(call));
    if (command == "cancel") {
      listener_.reset();
      return reply_to_call(call.reply, CallAnswer{true, "null"});
    }
    Plugin::on_command(command, std::move(call));
  }

 private:
  void start(InvokeCall call) {
    if (listener_ && listener_->listening()) {
      return reject_call(call.reply,
                         "already listening on port " + std::to_string(listener_->port()));
    }
    auto port = requested_port(call);
    if (!port) return reject_call(call.reply, port.error().message);
    // The previous listener, if any, has had its redirect: it goes now.
    listener_.reset();
    // Only the document that started the flow may learn the redirect (it
    // carries the authorisation code): not a later page in the window.
    ReplyChannel caller{call.window, call.reply.call_id};
    auto listener = RedirectListener::start(port.value(), [caller](const std::string& url) {
      // The page may have gone meanwhile; nobody is left to tell then.
      (void)send_event_to_caller(caller, kRedirectEvent, json_string_literal(url));
    });
    if (!listener) return reject_call(call.reply, listener.error().message);
    listener_ = std::move(listener.value());
    reply_to_call(call.reply, CallAnswer{true, std::to_string(listener_->port())});
  }

  std::unique_ptr<RedirectListener> listener_;
};

}  // namespace

std::unique_ptr<Plugin> build_oauth_plugin() { return std::make_unique<OauthPlugin>(); }

}  // namespace orvel::oauth
