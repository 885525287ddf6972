/*
 * Builds page calls as the bridge would deliver them and reads the results back out of the scripts
 * that a RecordingWindow records. RuntimeApp runs spawned tasks on a four-worker runtime until
 * stop_runtime, and runs them inline after that. Answers are found by matching each script against
 * the shell's own reply format and then rebuilding it to check the match. wait_for_answer polls
 * for a reply, and toasts() pulls toast texts out of scripts of one fixed shape.
 */
#include "support/page_calls.h"

#include <rapidjson/document.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace downloads_test {

void RuntimeApp::spawn_task(orvel::Task task) {
  if (runtime_) {
    // Once stop_runtime has reset runtime_, the task runs to its end on the caller's thread before
    // spawn_task returns.
    runtime_->spawn(std::move(task));
  } else {
    task();
  }
}

void RuntimeApp::stop_runtime() { runtime_.reset(); }

orvel::InvokeCall make_call(const std::string& command, const std::string& arguments_json,
                            const orvel::Window& window) {
  // Atomic so that calls made from several threads get distinct ids; the first id is "call-1".
  static std::atomic<int> next_id = 0;
  // An empty string skips the check, so the call has no argument object.
  if (!arguments_json.empty()) {
    // Calls reach the program well-formed: the bridge has read them whole.
    orvel::json::ReadOptions options;
    options.lone_surrogates_as_replacement = true;
    orvel::json::Reader check(arguments_json, options);
    // The text must be exactly one JSON value with nothing after it; otherwise the test itself is
    // at fault and this throws.
    if (!check.skip_value() || !check.expect_document_end()) {
      throw std::invalid_argument("bad test JSON: " + arguments_json);
    }
  }
  auto arguments = orvel::arguments_from_json(arguments_json);
  orvel::InvokeCall call;
  call.command = command;
  call.arguments = std::move(arguments);
  call.window = window;
  call.reply = orvel::make_reply_channel(window, "call-" + std::to_string(++next_id));
  return call;
}

std::string PageAnswer::text() const {
  rapidjson::Document value;
  value.Parse(json.data(), json.size());
  if (value.HasParseError() || !value.IsString()) return "<not a JSON string: " + json + ">";
  return std::string(value.GetString(), value.GetStringLength());
}

std::optional<PageAnswer> find_answer(const orvel::testing::RecordingWindow& window,
                                      const std::string& call_id) {
  // The reply script's shape is the shell's: find the JSON value between
  // the call's id and the end of the call, then check the whole script.
  const std::string head = orvel::make_reply_script(call_id, {true, ""});
  // opening is the part of a success reply up to and including the comma before "true,", the part
  // that success and rejection replies share.
  const std::string opening = head.substr(0, head.find(",true,") + 1);
  for (const std::string& script : window.scripts()) {
    if (script.rfind(opening, 0) != 0) continue;
    PageAnswer answer;
    std::string rest = script.substr(opening.size());
    // After the opening comes either "true," (5 characters) or, for a rejection, "false," (6).
    answer.success = rest.rfind("true,", 0) == 0;
    rest = rest.substr(answer.success ? 5 : 6);
    // The settled value runs up to the ");}else{" that follows it in the script.
    answer.json = rest.substr(0, rest.find(");}else{"));
    // Rebuilding the script from the parsed parts and comparing it makes a changed reply format
    // throw instead of being misread.
    if (orvel::make_reply_script(call_id, {answer.success, answer.json}) != script) {
      throw std::runtime_error("unexpected reply script: " + script);
    }
    return answer;
  }
  return std::nullopt;
}

PageAnswer wait_for_answer(const orvel::testing::RecordingWindow& window, const std::string& call_id,
                           std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto answer = find_answer(window, call_id)) return *answer;
    // Polls every 2 ms until the limit; the answer is looked up again from the first script each
    // time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  throw std::runtime_error("no answer to " + call_id);
}

// The text is inserted without escaping, so it must contain no quote or backslash.
std::string toast_script(const std::string& text) { return "wexoToast(\"" + text + "\");"; }

std::vector<std::string> toasts(const orvel::testing::RecordingWindow& window) {
  std::vector<std::string> texts;
  const std::string prefix = "wexoToast(\"";
  const std::string suffix = "\");";
  for (const std::string& script : window.scripts()) {
    // The size check keeps the prefix and suffix from overlapping in a script that is too short
    // for both.
    if (script.rfind(prefix, 0) == 0 && script.size() >= prefix.size() + suffix.size() &&
        script.compare(script.size() - suffix.size(), suffix.size(), suffix) == 0) {
      texts.push_back(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
    }
  }
  return texts;
}

}  // namespace downloads_test
