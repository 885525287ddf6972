// Page calls that reach the program's page-command dispatcher, and the means
// to answer them.
//
// A page calls window.__ORVEL__.orvel.invoke(cmd, args); the bridge sends the
// call as JSON text (long byte arrays beside it), the shell reads it off the
// main thread, checks the calling page against its scope, handles its own
// interfaces and plug-in commands, and hands everything else to the
// dispatcher as an InvokeCall, on the main thread. The argument object stays
// text until a command reads it, on a worker, with a pull reader.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/json_reader.h"
#include "orvel/result.h"
#include "orvel/window.h"

namespace orvel {

// The shell's promise that a page call ends in exactly one answer: shared by
// every copy of the call's reply channel, it lets the first answer through,
// drops any later one, and rejects the call when the last copy goes away
// without an answer (a handler that forgot it, a task that ended early).
// When the calling window has been closed, every answer is dropped: the page
// that waited is gone with it.
class PendingCall {
 public:
  PendingCall(Window window, std::string call_id);
  ~PendingCall();
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  // True for the first caller only.
  bool claim() { return !answered_.exchange(true); }

 private:
  std::atomic<bool> answered_{false};
  Window window_;
  std::string call_id_;
};

// Where the answer to a call goes: the calling window and the page-side
// identifier of the pending call. Channels that the shell's bridge makes
// carry a PendingCall; hand-made ones (tests) may leave it empty.
struct ReplyChannel {
  Window window;
  std::string call_id;
  std::shared_ptr<PendingCall> pending = nullptr;
};

// A channel for call `call_id` of `window`, with its PendingCall.
ReplyChannel make_reply_channel(Window window, std::string call_id);

// The outcome of a call: resolve with a JSON value, or reject with one.
struct CallAnswer {
  bool success = true;
  std::string json = "null";  // a complete JSON text
};

// The argument object of a call as the page sent it: its JSON text, well
// formed, with `#N` where byte block N stands (see json_reader.h).
struct CallArguments {
  std::string message;   // the page's whole message, the argument among it
  std::size_t begin = 0;  // where the argument value stands in `message`;
  std::size_t end = 0;    // empty when the page sent none
  std::vector<json::ByteBlock> blocks;

  std::string_view json() const { return std::string_view(message).substr(begin, end - begin); }
};

// Arguments read from `json` as they stand, with no byte blocks (tests, and
// callers that make a call by hand).
std::shared_ptr<CallArguments> arguments_from_json(std::string json);

struct InvokeCall {
  std::string command;
  // Shared so that a call can be moved between threads cheaply; read once,
  // since the byte blocks are moved out as they are read.
  std::shared_ptr<CallArguments> arguments;
  Window window;
  ReplyChannel reply;
};

using CommandHandler = std::function<void(InvokeCall call)>;

// Settles the page's pending call by evaluating a script in the calling
// window. From a worker thread this only queues the script; the caller learns
// nothing of how it went.
void reply_to_call(const ReplyChannel& channel, const CallAnswer& answer);
// Rejects the call with `text` as a JSON string.
void reject_call(const ReplyChannel& channel, std::string_view text);

// The script that settles call `call_id` with `answer` in the page. When the
// page no longer knows the call (it was reloaded or left), the script writes a
// warning to the page's console instead.
std::string make_reply_script(std::string_view call_id, const CallAnswer& answer);

// The application handle of the call's window; reads nothing of the page's
// arguments and cannot fail.
AppHandle app_handle_argument(std::string_view command, std::string_view key,
                              const InvokeCall& call);

// Looks `key` up among the keys of the call's argument object (exact,
// case-sensitive, first occurrence) and hands `read` a reader that stands
// before its value; the reader's errors carry no position, and lone
// surrogates in the page's text read as U+FFFD. An absent key (or a call
// without an argument object) gives the reason
// "command {command} missing required key {key}".
template <class Record, class Reader>
Result<Record> read_command_argument(std::string_view command, std::string_view key,
                                     const InvokeCall& call, Reader&& read);

// A reader over the call's arguments, standing before the value of `key`:
// true when found, false when the key is absent, or the reader's error.
Result<bool> find_argument(json::Reader& reader, std::string_view key);
json::Reader argument_reader(const InvokeCall& call);

// A JSON string literal for `text` (quotes included). Bytes that are no
// UTF-8 become U+FFFD, so the literal is always valid UTF-8 (a script that
// is not would be refused by the web view, and its call never settled).
std::string json_string_literal(std::string_view text);

// ---------------------------------------------------------------------------

template <class Record, class Reader>
Result<Record> read_command_argument(std::string_view command, std::string_view key,
                                     const InvokeCall& call, Reader&& read) {
  json::Reader reader = argument_reader(call);
  auto found = find_argument(reader, key);
  if (!found) return found.error();
  if (found.value()) return read(reader);
  return Error{"command " + std::string(command) + " missing required key " + std::string(key)};
}

}  // namespace orvel
