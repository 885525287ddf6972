#include "orvel/invoke.h"

#include <cstdio>

#include "orvel/app.h"

namespace orvel {

std::string json_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // U+2028 and U+2029 are valid in JSON but end a line in older script
      // parsers; escaped, the reply script stays one statement everywhere.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string make_reply_script(std::string_view call_id, const CallAnswer& answer) {
  // The bridge keeps its pending calls behind window.__ORVEL_IPC__; the call
  // id is a JSON string so that nothing of it can leave the literal.
  std::string script = "(function(){var ipc=window.__ORVEL_IPC__;if(typeof ipc===\"function\"){ipc(";
  script += json_string_literal(call_id);
  script += answer.success ? ",true," : ",false,";
  script += answer.json;
  script += ");}else{console.warn(\"[orvel] the page that made call \"+";
  script += json_string_literal(call_id);
  script += "+\" has gone; its answer is dropped\");}})();";
  return script;
}

PendingCall::PendingCall(Window window, std::string call_id)
    : window_(std::move(window)), call_id_(std::move(call_id)) {}

PendingCall::~PendingCall() {
  if (answered_.load() || !window_) return;
  (void)window_->evaluate_script(make_reply_script(
      call_id_, CallAnswer{false, json_string_literal("the call ended without an answer")}));
}

ReplyChannel make_reply_channel(Window window, std::string call_id) {
  auto pending = std::make_shared<PendingCall>(window, call_id);
  return ReplyChannel{std::move(window), std::move(call_id), std::move(pending)};
}

void reply_to_call(const ReplyChannel& channel, const CallAnswer& answer) {
  if (!channel.window) return;
  if (channel.pending && !channel.pending->claim()) return;
  // The result is not examined: once the loop has ended nobody waits.
  (void)channel.window->evaluate_script(make_reply_script(channel.call_id, answer));
}

void reject_call(const ReplyChannel& channel, std::string_view text) {
  reply_to_call(channel, CallAnswer{false, json_string_literal(text)});
}

AppHandle app_handle_argument(std::string_view, std::string_view, const InvokeCall& call) {
  return call.window->app();
}

}  // namespace orvel
