#include "orvel/invoke.h"

#include <cstdint>
#include <cstdio>

#include "orvel/app.h"
#include "orvel/json_reader.h"

namespace orvel {

namespace {

// Appends the UTF-8 sequence at `i` of `text`, or U+FFFD in place of what is
// no UTF-8, and gives the number of bytes it stood for. A lone surrogate in
// the three-byte form was one unit of the page's text, so it becomes one
// replacement character; any other byte that begins no sequence becomes one
// by itself.
std::size_t append_utf8_at(std::string& out, std::string_view text, std::size_t i) {
  if (const std::size_t length = json::utf8_sequence(text, i)) {
    out.append(text.data() + i, length);
    return length;
  }
  out += "\xEF\xBF\xBD";
  const bool surrogate = static_cast<unsigned char>(text[i]) == 0xED && i + 2 < text.size() &&
                         (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0 &&
                         (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80;
  return surrogate ? 3 : 1;
}

// `text` with what is no UTF-8 replaced.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i++]);
    } else {
      i += append_utf8_at(out, text, i);
    }
  }
  return out;
}

}  // namespace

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
    } else if (c >= 0x80) {
      i += append_utf8_at(out, text, i) - 1;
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
  // Whoever made the answer, the script must be UTF-8 for the web view to run it.
  script += valid_utf8(answer.json);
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

std::shared_ptr<CallArguments> arguments_from_json(std::string json) {
  auto arguments = std::make_shared<CallArguments>();
  arguments->end = json.size();
  arguments->message = std::move(json);
  return arguments;
}

json::Reader argument_reader(const InvokeCall& call) {
  json::ReadOptions options;
  options.lone_surrogates_as_replacement = true;
  options.positions = false;
  options.nesting_budget = SIZE_MAX;
  if (!call.arguments) return json::Reader(std::string_view(), options);
  options.blocks = call.arguments->blocks;
  return json::Reader(call.arguments->json(), options);
}

Result<bool> find_argument(json::Reader& reader, std::string_view key) {
  auto opening = reader.peek();
  // No argument object at all, or one that is no object, holds no key.
  if (!opening || opening.value()->kind != json::TokenKind::ObjectStart) return false;
  (void)reader.next();
  for (;;) {
    auto entry = reader.next();
    if (!entry) return entry.error();
    if (entry.value()->kind == json::TokenKind::ObjectEnd) return false;
    if (entry.value()->text == key) return true;
    if (auto skipped = reader.skip_value(); !skipped) return skipped.error();
  }
}

AppHandle app_handle_argument(std::string_view, std::string_view, const InvokeCall& call) {
  return call.window->app();
}

}  // namespace orvel
